// Text conversions and the system's error messages on Win32.

#include "platform/windows_support.h"

#include <cwctype>

namespace ornaway::platform {

namespace windows {

namespace {

constexpr char32_t replacement_character = 0xFFFD;

void append_utf8(std::string& out, char32_t code_point) {
  if (code_point < 0x80) {
    out += static_cast<char>(code_point);
  } else if (code_point < 0x800) {
    out += static_cast<char>(0xC0 | (code_point >> 6));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  } else if (code_point < 0x10000) {
    out += static_cast<char>(0xE0 | (code_point >> 12));
    out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code_point >> 18));
    out += static_cast<char>(0x80 | ((code_point >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  }
}

bool is_high_surrogate(char32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool is_low_surrogate(char32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

}  // namespace

std::wstring utf16_from_utf8(std::string_view text) {
  // After sanitizing, every sequence is well formed, so decoding needs no checks.
  const std::string valid = sanitize_utf8(text);
  std::wstring result;
  result.reserve(valid.size());
  for (std::size_t i = 0; i < valid.size();) {
    const auto byte = [&](std::size_t at) { return static_cast<char32_t>(valid[at] & 0xFF); };
    const char32_t lead = byte(i);
    char32_t code_point = 0;
    if (lead < 0x80) {
      code_point = lead;
      i += 1;
    } else if (lead < 0xE0) {
      code_point = ((lead & 0x1F) << 6) | (byte(i + 1) & 0x3F);
      i += 2;
    } else if (lead < 0xF0) {
      code_point = ((lead & 0x0F) << 12) | ((byte(i + 1) & 0x3F) << 6) | (byte(i + 2) & 0x3F);
      i += 3;
    } else {
      code_point = ((lead & 0x07) << 18) | ((byte(i + 1) & 0x3F) << 12) |
                   ((byte(i + 2) & 0x3F) << 6) | (byte(i + 3) & 0x3F);
      i += 4;
    }
    if (code_point < 0x10000) {
      result += static_cast<wchar_t>(code_point);
    } else {
      code_point -= 0x10000;
      result += static_cast<wchar_t>(0xD800 + (code_point >> 10));
      result += static_cast<wchar_t>(0xDC00 + (code_point & 0x3FF));
    }
  }
  return result;
}

std::string utf8_from_utf16(std::wstring_view text) {
  std::string result;
  result.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char32_t unit = static_cast<char16_t>(text[i]);
    if (is_high_surrogate(unit) && i + 1 < text.size() &&
        is_low_surrogate(static_cast<char16_t>(text[i + 1]))) {
      const char32_t low = static_cast<char16_t>(text[++i]);
      append_utf8(result, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
    } else if (is_high_surrogate(unit) || is_low_surrogate(unit)) {
      append_utf8(result, replacement_character);
    } else {
      append_utf8(result, unit);
    }
  }
  return result;
}

}  // namespace windows

std::string error_text(int code) {
  wchar_t* buffer = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::wstring_view message;
  if (length != 0 && buffer != nullptr) message = std::wstring_view(buffer, length);
  while (!message.empty() && std::iswspace(message.back())) message.remove_suffix(1);
  std::string text = windows::utf8_from_utf16(message);
  if (buffer != nullptr) LocalFree(buffer);
  // Some codes have no message in the system's tables (FormatMessageW fails for them).
  if (text.empty()) text = "Unknown error " + std::to_string(code);
  return text + " (os error " + std::to_string(code) + ")";
}

int invalid_input_error() { return ERROR_INVALID_PARAMETER; }

int too_large_error() { return ERROR_FILE_TOO_LARGE; }

std::string to_utf8(const Path& path) { return windows::utf8_from_utf16(path.native()); }

Path from_utf8(std::string_view text) { return Path(windows::utf16_from_utf8(text)); }

}  // namespace ornaway::platform
