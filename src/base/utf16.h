#pragma once

// The one conversion between UTF-8 and UTF-16 text (the form Win32 and COM take), the same on
// every system so that it is tested everywhere.

#include <string>
#include <string_view>
#include <type_traits>

namespace ornaway {

/// UTF-8 text as UTF-16; each maximal invalid subpart becomes one U+FFFD.
std::u16string utf16_from_utf8(std::string_view text);
/// UTF-16 text as UTF-8; each unpaired surrogate becomes U+FFFD.
std::string utf8_from_utf16(std::u16string_view text);

/// The same for Win32's `wchar_t` text, which is UTF-16 there (where `wchar_t` is wider, using
/// these does not compile).
template <typename Wide = wchar_t>
requires(sizeof(Wide) ==
         sizeof(char16_t)) std::basic_string<Wide> wide_from_utf8(std::string_view text) {
  const std::u16string units = utf16_from_utf8(text);
  return {units.begin(), units.end()};
}
template <typename Wide = wchar_t>
requires(sizeof(Wide) == sizeof(char16_t)) std::string
    utf8_from_wide(std::type_identity_t<std::basic_string_view<Wide>> text) {
  return utf8_from_utf16(std::u16string(text.begin(), text.end()));
}

}  // namespace ornaway
