/*
 * Turns an HRESULT into UTF-8 text for error messages: codes that wrap a Win32 error go to the
 * platform's error text, the rest to the system's message table.
 */
#include "host/webview2/system_text.h"

#include <cstdio>
#include <cwctype>
#include <string_view>

#include "base/utf16.h"
#include "platform/platform.h"

namespace ornaway::host::webview2 {

std::string hresult_text(HRESULT result) {
  // 0x80070005 wraps Win32 error 5, so only the 5 is passed on.
  if (HRESULT_FACILITY(result) == FACILITY_WIN32) return platform::error_text(HRESULT_CODE(result));
  wchar_t* buffer = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, static_cast<DWORD>(result), 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::wstring_view message;
  if (length != 0 && buffer != nullptr) message = std::wstring_view(buffer, length);
  while (!message.empty() && std::iswspace(message.back())) message.remove_suffix(1);
  // Converted before LocalFree, since message only points into the buffer that the system
  // allocated.
  std::string text = utf8_from_wide(message);
  if (buffer != nullptr) LocalFree(buffer);
  char code[32];
  std::snprintf(code, sizeof code, "HRESULT 0x%08lX", static_cast<unsigned long>(result));
  return text.empty() ? code : text + " (" + code + ")";
}

}  // namespace ornaway::host::webview2
