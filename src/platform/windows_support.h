#pragma once

// Helpers shared by the Win32 files of the platform layer: UTF-16 text, failures in the system's
// words, and an owned handle. Included only by windows*.cpp.

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// winioctl.h needs the types of windows.h before it.
#include <winioctl.h>

#include <string>
#include <string_view>
#include <utility>

#include "base/utf16.h"
#include "platform/platform.h"

namespace ornaway::platform::windows {

/// UTF-8 text as UTF-16; invalid byte sequences become U+FFFD.
inline std::wstring utf16_from_utf8(std::string_view text) { return wide_from_utf8(text); }
/// UTF-16 text as UTF-8; unpaired surrogates become U+FFFD.
inline std::string utf8_from_utf16(std::wstring_view text) { return utf8_from_wide(text); }

/// The text handed to a Win32 call for `path`: its extended-length form when it is long.
inline std::wstring system_text(const Path& path) { return system_path(path).native(); }

inline std::unexpected<std::string> failure(DWORD code) {
  return std::unexpected(error_text(static_cast<int>(code)));
}
inline std::unexpected<std::string> last_failure() { return failure(GetLastError()); }

/// A path that the system would read only up to a NUL character.
inline bool holds_nul(const Path& path) { return path.native().find(L'\0') != std::wstring::npos; }
inline std::unexpected<std::string> cut_path_failure() { return failure(ERROR_INVALID_PARAMETER); }

/// A handle from CreateFileW, closed when the object goes.
class Handle {
 public:
  explicit Handle(HANDLE handle) : m_handle(handle) {}
  Handle(Handle&& other) noexcept : m_handle(std::exchange(other.m_handle, INVALID_HANDLE_VALUE)) {}
  Handle& operator=(Handle&&) = delete;
  ~Handle() {
    if (valid()) CloseHandle(m_handle);
  }
  bool valid() const { return m_handle != INVALID_HANDLE_VALUE && m_handle != nullptr; }
  HANDLE get() const { return m_handle; }

 private:
  HANDLE m_handle;
};

/// Whether an entry with these attributes and reparse tag is a link: a reparse point whose tag is
/// of the name-surrogate kind (junctions, symbolic links). A reparse point whose tag the system
/// did not tell (0, which no real tag is; Wine shows Unix symbolic links so) counts as a link
/// too, so that it is never descended into.
inline bool is_link(DWORD attributes, DWORD reparse_tag) {
  return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
         (reparse_tag == 0 || IsReparseTagNameSurrogate(reparse_tag));
}

}  // namespace ornaway::platform::windows
