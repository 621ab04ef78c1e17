// Reading Steam's list of game libraries.

#include "platform/steam_library_folders.h"

#include <gtest/gtest.h>

#include <string>

namespace ornaway::platform {
namespace {

using Paths = std::vector<std::string>;

TEST(SteamLibraryPaths, ReadsEachLibrarysPathInEitherLayout) {
  // In the first case "PATH" counts like "path", library 2 adds nothing for lack of a path, and
  // escaped quotes and backslashes come out as single characters. In the second, the four
  // backslashes of the C++ literal are two in the text and one in the result.
  const struct {
    const char* layout;
    std::string text;
    Paths expected;
  } cases[] = {
      {"current, with nested blocks, escapes, comments and a condition mark",
       R"(// written by Steam
"libraryfolders"
{
	"0"
	{
		"path"		"/home/me/.local/share/Steam"
		"label"		""
		"apps"
		{
			"223750"		"123456"
		}
	}
	"1"	{ "PATH" "/mnt/Second \"Games\"\\lib\\2" "contentid" "42" } [$LINUX]
	"2" { "label" "no path here" }
}
)",
       {"/home/me/.local/share/Steam", R"(/mnt/Second "Games"\lib\2)"}},
      {"before 2021: numbered values, bare words, other keys skipped",
       "LibraryFolders\n{\n\t\"TimeNextStatsReport\"\t\"1600000000\"\n\t\"ContentStatsID\" "
       "\"-1\"\n\t1 /mnt/games\n\t\"2\"\t\"D:\\\\Steam\"\n}\n",
       {"/mnt/games", "D:\\Steam"}},
      {"another file's top block", R"("config" { "0" { "path" "/nope" } })", {}},
      {"empty", "", {}},
  };
  for (const auto& test : cases) {
    const auto paths = steam_library_paths(test.text);
    // An empty list is a success, distinct from a failed read: another file's top block and an
    // empty text both have to pass here.
    ASSERT_TRUE(paths.has_value()) << test.layout;
    EXPECT_EQ(*paths, test.expected) << test.layout;
  }
}

TEST(SteamLibraryPaths, ABrokenTextGivesNothing) {
  // One flaw discards the whole list, even paths already complete: in the second case /mnt/games
  // is closed properly and the missing brace shows only at the end.
  const struct {
    const char* flaw;
    std::string text;
  } cases[] = {
      {"a quote never closed", R"("libraryfolders" { "0" { "path" "/mnt/games } })"},
      {"a block never closed", R"("libraryfolders" { "0" { "path" "/mnt/games" })"},
      {"a closing brace too many", R"("libraryfolders" { } })"},
      {"a key without a value", R"("libraryfolders" { "0" { "path" } })"},
      {"a key at the end", R"("libraryfolders" { } "extra")"},
      {"a block where a key goes", R"({ "path" "/mnt/games" })"},
      {"a backslash at the very end", "\"libraryfolders\" { \"0\" \"x\\"},
      {"keys nested past any real file",
       [] {
         std::string deep;
         // Each level adds six characters, so the text is 30,000 long with 5000 blocks open; the
         // reader has to refuse it without running out of stack.
         for (int level = 0; level < 5000; ++level) deep += "\"k\" { ";
         return deep;
       }()},
  };
  for (const auto& test : cases) {
    EXPECT_FALSE(steam_library_paths(test.text).has_value()) << test.flaw;
  }
}

}  // namespace
}  // namespace ornaway::platform
