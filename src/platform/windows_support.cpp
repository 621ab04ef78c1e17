// The system's error messages and path text on Win32.

#include "platform/windows_support.h"

#include <cwctype>

namespace ornaway::platform {

std::string error_text(int code) {
  wchar_t* buffer = nullptr;
  // With FORMAT_MESSAGE_ALLOCATE_BUFFER the system allocates the text and stores its address
  // through the cast pointer. Inserts are ignored because no arguments are passed for placeholders
  // such as %1.
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::wstring_view message;
  if (length != 0 && buffer != nullptr) message = std::wstring_view(buffer, length);
  while (!message.empty() && std::iswspace(message.back())) message.remove_suffix(1);
  // The view points into the system's buffer, so the text must be copied out before LocalFree.
  std::string text = windows::utf8_from_utf16(message);
  if (buffer != nullptr) LocalFree(buffer);
  // Some codes have no message in the system's tables (FormatMessageW fails for them).
  if (text.empty()) text = "Unknown error " + std::to_string(code);
  // The number is added in either case: a code without a message, say 99999, gives "Unknown error
  // 99999 (os error 99999)".
  return text + " (os error " + std::to_string(code) + ")";
}

int invalid_input_error() { return ERROR_INVALID_PARAMETER; }

int too_large_error() { return ERROR_FILE_TOO_LARGE; }

std::string to_utf8(const Path& path) { return windows::utf8_from_utf16(path.native()); }

// Malformed input does not fail; its bad bytes become U+FFFD in the path.
Path from_utf8(std::string_view text) { return Path(windows::utf16_from_utf8(text)); }

}  // namespace ornaway::platform
