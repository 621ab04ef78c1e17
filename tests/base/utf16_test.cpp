// The one UTF-8 / UTF-16 conversion: well-formed text both ways, and what invalid text becomes.

#include "base/utf16.h"

#include <gtest/gtest.h>

namespace ornaway {
namespace {

constexpr char16_t fffd = u'\xFFFD';

TEST(Utf16, ConvertsWellFormedTextBothWays) {
  const struct {
    std::string_view utf8;
    std::u16string_view utf16;
  } cases[] = {
      {"", u""},
      {"Escadrille", u"Escadrille"},
      {"é", u"\u00E9"},
      {"日本", u"\u65E5\u672C"},
      {"\xF0\x9F\x9B\xA9", u"\xD83D\xDEE9"},  // U+1F6E9 as a surrogate pair
      {"\xF4\x8F\xBF\xBF", u"\xDBFF\xDFFF"},  // U+10FFFF, the last code point
      {std::string_view("a\0b", 3), std::u16string_view(u"a\0b", 3)},
  };
  for (const auto& [utf8, utf16] : cases) {
    SCOPED_TRACE(::testing::PrintToString(std::string(utf8)));
    EXPECT_EQ(utf16_from_utf8(utf8), utf16);
    EXPECT_EQ(utf8_from_utf16(utf16), utf8);
  }
}

TEST(Utf16, TurnsEachMaximalInvalidSubpartAndEachUnpairedSurrogateIntoOneReplacement) {
  const std::u16string r(1, fffd);
  const struct {
    std::string_view utf8;
    std::u16string utf16;
  } from_utf8[] = {
      {"a\x80z", u"a" + r + u"z"},
      {"\xC0\x80", r + r},
      {"\xED\xA0\x80", r + r + r},  // an encoded surrogate is not UTF-8
      {"\xE6\x97", r},              // cut short at the end
      {"\xE6\x97x", r + u"x"},
      {"\xF4\x90\x80\x80", r + r + r + r},  // past U+10FFFF
  };
  for (const auto& [utf8, utf16] : from_utf8) {
    SCOPED_TRACE(::testing::PrintToString(std::string(utf8)));
    EXPECT_EQ(utf16_from_utf8(utf8), utf16);
  }
  const struct {
    std::u16string utf16;
    std::string_view utf8;
  } from_utf16[] = {
      {u"a" + std::u16string(1, u'\xD83D') + u"z", "a\xEF\xBF\xBDz"},      // lone high surrogate
      {std::u16string(1, u'\xDEE9') + u"z", "\xEF\xBF\xBDz"},              // lone low surrogate
      {std::u16string{u'\xDEE9', u'\xD83D'}, "\xEF\xBF\xBD\xEF\xBF\xBD"},  // pair in wrong order
      {std::u16string(1, u'\xD83D'), "\xEF\xBF\xBD"},                      // cut at the end
  };
  for (const auto& [utf16, utf8] : from_utf16) {
    EXPECT_EQ(utf8_from_utf16(utf16), utf8);
  }
}

}  // namespace
}  // namespace ornaway
