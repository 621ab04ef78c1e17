// UTF-8 text: sanitizing, and paths to and from UTF-8.

#include <gtest/gtest.h>

#include <algorithm>

#include "platform/platform.h"
#include "platform/test_system.h"
#include "support/temporary_folder.h"

namespace ornaway::platform {
namespace {

using testing::TemporaryFolder;

// U+FFFD, the replacement character, as its three UTF-8 bytes.
constexpr std::string_view fffd = "\xEF\xBF\xBD";

TEST(SanitizeUtf8, ReplacesEachMaximalInvalidSubpartByOneReplacementCharacter) {
  const std::string r(fffd);
  // Bytes that could begin a valid character share one replacement, so E6 97 gives one. After E0 a
  // valid second byte starts at A0, after ED it ends at 9F and after F4 at 8F; in those rows the
  // lead byte therefore stands alone and each following byte is replaced separately. The last row
  // states its length of 3 because a bare literal would end at the NUL.
  const struct {
    std::string_view input;
    std::string expected;
  } cases[] = {
      {"", ""},
      {"Escadrille é 日本 \xF0\x9F\x9B\xA9", "Escadrille é 日本 \xF0\x9F\x9B\xA9"},
      {"a\x80z", "a" + r + "z"},            // lone continuation byte
      {"\xC0\x80", r + r},                  // overlong lead bytes are never valid
      {"\xE0\x80\x80", r + r + r},          // overlong three-byte form
      {"\xED\xA0\x80", r + r + r},          // a UTF-16 surrogate
      {"\xF4\x90\x80\x80", r + r + r + r},  // beyond U+10FFFF
      {"\xF5", r},                          // never a lead byte
      {"\xE6\x97", r},                      // cut short at the end
      {"\xE6\x97x", r + "x"},               // cut short before ASCII
      {"\xF0\x9F\x9B", r},                  // four-byte form cut short
      {std::string_view("a\0b", 3), std::string("a\0b", 3)},
  };
  for (const auto& [input, expected] : cases) {
    SCOPED_TRACE(::testing::PrintToString(std::string(input)));
    EXPECT_EQ(sanitize_utf8(input), expected);
  }
}

TEST(Utf8Paths, RoundTripAndNameTheSameFile) {
  const TemporaryFolder folder;
  // The name mixes characters of one, two, three and four UTF-8 bytes; the last kind needs a
  // surrogate pair in a UTF-16 file name.
  const std::string name = "Escadrille é 日本 \xF0\x9F\x9B\xA9.dds";
  const Path path = folder.path() / from_utf8(name);
  EXPECT_EQ(to_utf8(from_utf8(name)), name);
  ASSERT_TRUE(File::create(path).has_value());

  const auto entries = list_directory(folder.path());
  ASSERT_TRUE(entries.has_value()) << entries.error();
  ASSERT_EQ(entries->size(), 1u);
  EXPECT_EQ(entries->front().name, name);
  EXPECT_EQ(entries->front().path, path);
  EXPECT_EQ(file_kind(path, Links::do_not_follow), FileKind::file);
}

TEST(Utf8Paths, InvalidUtf8BecomesReplacementCharacters) {
  // FF occurs nowhere in UTF-8, so this conversion loses the original byte and cannot round-trip.
  EXPECT_EQ(to_utf8(from_utf8("a\xFF")), "a" + std::string(fffd));
}

TEST(Utf8Paths, AFileNameThatIsNotUtf8IsListedWithReplacementCharactersOnPosix) {
  if (testing::on_windows()) GTEST_SKIP() << "Windows file names are UTF-16, never bytes";
  const TemporaryFolder folder;
  // The literal is split because a hex escape takes every hex digit that follows: the final e
  // would otherwise become part of the escape.
  const Path path = folder.path() / std::string(
                                        "Livr\xE9"
                                        "e");  // Latin-1, not UTF-8
  ASSERT_TRUE(File::create(path).has_value());
  const auto entries = list_directory(folder.path());
  ASSERT_TRUE(entries.has_value()) << entries.error();
  ASSERT_EQ(entries->size(), 1u);
  // E9 opens a three-byte character, but the e after it cannot continue one, so E9 alone is
  // replaced and the e survives.
  EXPECT_EQ(entries->front().name, "Livr" + std::string(fffd) + "e");
  EXPECT_EQ(entries->front().path, path);  // the path keeps the bytes, so the file stays reachable
  EXPECT_TRUE(File::open_for_reading(entries->front().path).has_value());
}

TEST(Utf8Paths, AnUnpairedSurrogateBecomesAReplacementCharacterOnWindows) {
  if (!testing::on_windows()) GTEST_SKIP() << "only Windows names can hold unpaired surrogates";
  // D800 is the first half of a surrogate pair, and b is not a second half.
  const Path path(std::wstring{L'a', static_cast<wchar_t>(0xD800), L'b'});
  EXPECT_EQ(to_utf8(path), "a" + std::string(fffd) + "b");
}

}  // namespace
}  // namespace ornaway::platform
