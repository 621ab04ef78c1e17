/*
 * Checks expand_liveries, which turns references and alias groups into a sorted list of names, and
 * duplicate_for_variants, which makes directory links on disk. The first is driven by a table of
 * cases. For the second, each test writes real livery folders under a temporary Liveries folder,
 * in some cases puts links or files where a variant belongs, makes one call and reads the disk
 * back. A successful call holds the variants it left out, a failed one an error text.
 */
#include "core/variants.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/directory_links.h"
#include "support/file_tree.h"
#include "support/temporary_folder.h"

namespace ornaway::core {
namespace {

namespace fs = std::filesystem;
using testing::read_text;
using testing::TemporaryFolder;
using testing::write_text;
using Strings = std::vector<std::string>;

struct ExpansionCase {
  const char* description;
  Strings references;
  AliasGroups aliases;
  Strings expanded;
};

class ExpandLiveries : public ::testing::TestWithParam<ExpansionCase> {};

TEST_P(ExpandLiveries, ListsReferencesAndVariantsSortedWithoutDuplicates) {
  const ExpansionCase& example = GetParam();
  EXPECT_EQ(expand_liveries(example.references, example.aliases), example.expanded);
}

// The cases run as case0, case1 and so on, since a GoogleTest name takes no spaces or punctuation;
// a row put in the middle renumbers those after it. Byte order explains the expected lists: 'F'
// (0x46) comes before 'f' (0x66), and "F-16C/..." before "F-16C//Viper" because '.' is 0x2E and
// '/' is 0x2F.
INSTANTIATE_TEST_SUITE_P(
    Cases, ExpandLiveries,
    ::testing::Values(
        ExpansionCase{"aircraft matched ignoring ASCII case",
                      {"f-16c_50/Viper"},
                      {{"F-16C_50", "F-16C_bl52"}},
                      {"F-16C_bl52/Viper", "f-16c_50/Viper"}},
        ExpansionCase{"a member spelled like the aircraft in other case is no variant",
                      {"F-16C_50/Viper"},
                      {{"F-16C_50", "f-16c_50", "F-16C_bl52"}},
                      {"F-16C_50/Viper", "F-16C_bl52/Viper"}},
        ExpansionCase{"invalid references are kept unchanged and get no variants",
                      {"F-16C", "F-16C//Viper", "F-16C/a/b", "F-16C/...", "/Viper"},
                      {{"F-16C", "F-16C_bl52"}, {"", "x"}},
                      {"/Viper", "F-16C", "F-16C/...", "F-16C//Viper", "F-16C/a/b"}},
        ExpansionCase{"invalid alias names are passed over, the others kept",
                      {"A/L"},
                      {{"A", "..", "...", " ", "A\\B", "C:", "", "B"}},
                      {"A/L", "B/L"}},
        ExpansionCase{"two groups add both; a variant named twice is listed once",
                      {"A/L"},
                      {{"A", "B"}, {"C", "a", "B"}, {"D"}, {}},
                      {"A/L", "B/L", "C/L"}},
        ExpansionCase{"no groups: the references sorted by byte order without duplicates",
                      {"b/x", "B/x", "b/x", "a/x"},
                      {},
                      {"B/x", "a/x", "b/x"}},
        ExpansionCase{"letters beyond ASCII are compared exactly",
                      {"\xC3\x84/L"},  // Ä
                      {{"\xC3\x84", "\xC3\xA4"}},
                      {"\xC3\x84/L", "\xC3\xA4/L"}}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

class DuplicateForVariants : public ::testing::Test {
 protected:
  // A skip in SetUp also keeps the test body from running, so no test fails merely because
  // directory links cannot be made here.
  void SetUp() override {
    if (auto reason = testing::why_no_directory_links()) GTEST_SKIP() << *reason;
  }
  fs::path livery(std::string_view reference) const { return folder / "Liveries" / reference; }
  void make_livery(std::string_view reference, std::string_view content = "paint") const {
    write_text(livery(reference) / "description.lua", content);
  }
  fs::path liveries() const { return folder / "Liveries"; }

  TemporaryFolder folder;
};

TEST_F(DuplicateForVariants, LinksEachVariantToTheRealFolderByAbsolutePath) {
  make_livery("f-16c_50/Viper");
  // The group spells the aircraft in capitals, the folder on disk is in lower case; the links must
  // lead to the reference's spelling, the one that exists.
  const AliasGroups groups{{"F-16C_50", "F-16C_bl52", "F-16C_bl50"}};
  ASSERT_TRUE(duplicate_for_variants(liveries(), {"f-16c_50/Viper"}, groups, {}));

  for (const char* variant : {"F-16C_bl52/Viper", "F-16C_bl50/Viper"}) {
    ASSERT_TRUE(fs::is_symlink(livery(variant))) << variant;
    // read_symlink returns the stored target without resolving it, so a relative target would fail
    // here even if it led to the right folder.
    EXPECT_EQ(fs::read_symlink(livery(variant)), livery("f-16c_50/Viper"));
    EXPECT_EQ(read_text(livery(variant) / "description.lua"), "paint");
  }
  EXPECT_FALSE(fs::exists(livery("F-16C_50")));
}

TEST_F(DuplicateForVariants, MakesNoLinkForAListedLiveryTheArchiveLacked) {
  make_livery("A/Present");
  ASSERT_TRUE(duplicate_for_variants(liveries(), {"A/Missing", "A/Present"}, {{"A", "B"}}, {}));
  // symlink_status does not follow links. A plain exists is also false for a link leading nowhere,
  // which is just what a link to A/Missing would be.
  EXPECT_FALSE(fs::exists(fs::symlink_status(livery("B/Missing"))));
  EXPECT_TRUE(fs::is_symlink(livery("B/Present")));
}

TEST_F(DuplicateForVariants, ReplacesOnlyThePacksOwnLinksAndLeavesOutEverythingElse) {
  // At B stand: the pack's link to its folder A/One (an earlier installation's), a link it made to
  // A/Two before that folder moved (now leading elsewhere), a folder of the player's, a link of
  // another pack's, and a folder another record lists but nothing at all at C/Five, which
  // another record lists too (in other letter case).
  make_livery("A/One", "new one");
  make_livery("A/Two", "new two");
  make_livery("A/Three", "pack");
  make_livery("A/Four", "pack");
  make_livery("A/Five", "pack");
  make_livery("A/Six", "pack");
  make_livery("Elsewhere/Two", "elsewhere");
  make_livery("B/Three", "the player's own work");
  make_livery("Other/Four", "another pack");
  make_livery("B/Five", "another pack's folder");
  fs::create_directory_symlink(livery("A/One"), livery("B/One"));
  fs::create_directory_symlink(livery("Elsewhere/Two"), livery("B/Two"));
  fs::create_directory_symlink(livery("Other/Four"), livery("B/Four"));

  const auto left_out =
      duplicate_for_variants(liveries(), {"A/Five", "A/Four", "A/One", "A/Six", "A/Three", "A/Two"},
                             {{"A", "B", "C"}}, {"B/Five", "c/five", "Other/Four"});
  ASSERT_TRUE(left_out);
  // The order follows the references, then the group: both variants of A/Five come before B/Four,
  // where a byte sort would put C/Five last. C/Five is spelled from the group, not as "c/five" in
  // the other record's list. B/One is absent because its link leads to A/One and so counts as the
  // pack's own.
  EXPECT_EQ(*left_out, (Strings{"B/Five", "C/Five", "B/Four", "B/Three", "B/Two"}));
  EXPECT_EQ(fs::read_symlink(livery("B/One")), livery("A/One"));
  EXPECT_EQ(fs::read_symlink(livery("C/One")), livery("A/One"));
  EXPECT_EQ(fs::read_symlink(livery("B/Two")), livery("Elsewhere/Two"));
  EXPECT_EQ(read_text(livery("B/Three/description.lua")), "the player's own work");
  EXPECT_EQ(fs::read_symlink(livery("B/Four")), livery("Other/Four"));
  EXPECT_EQ(read_text(livery("B/Five/description.lua")), "another pack's folder");
  EXPECT_FALSE(fs::exists(fs::symlink_status(livery("C/Five"))));
  EXPECT_EQ(fs::read_symlink(livery("B/Six")), livery("A/Six"));
  EXPECT_EQ(read_text(livery("A/One/description.lua")), "new one");
  EXPECT_EQ(read_text(livery("Elsewhere/Two/description.lua")), "elsewhere");
}

TEST_F(DuplicateForVariants, AFileAtAVariantsPlaceStopsWithTheSystemsText) {
  make_livery("A/L");
  make_livery("A/M");
  write_text(livery("C/L"), "a file");
  // Work goes reference by reference and, within one, in group order: B/L is linked, C/L fails,
  // and neither D/L nor the variants of A/M are tried.
  const AliasGroups groups{{"A", "B", "C", "D"}};

  const auto result = duplicate_for_variants(liveries(), {"A/L", "A/M"}, groups, {});
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "Jonction " + livery("C/L").string() + " : File exists (os error 17)");
  EXPECT_TRUE(fs::is_symlink(livery("B/L")));  // made before the failure, kept
  EXPECT_EQ(read_text(livery("C/L")), "a file");
  EXPECT_FALSE(fs::exists(fs::symlink_status(livery("D/L"))));
  EXPECT_FALSE(fs::exists(fs::symlink_status(livery("B/M"))));
}

TEST_F(DuplicateForVariants, AParentThatCannotBeCreatedGivesTheSystemsTextAlone) {
  make_livery("A/L");
  // A file named B keeps the folder B from being created, so the call fails before it comes to the
  // link at B/L; the text then has no "Jonction" and path in front.
  write_text(livery("B"), "a file where the aircraft folder goes");
  const auto result = duplicate_for_variants(liveries(), {"A/L"}, {{"A", "B"}}, {});
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "File exists (os error 17)");
}

TEST_F(DuplicateForVariants, NeverReplacesOneOfThePacksOwnLiveryFolders) {
  // The same livery listed for two variants, once under another letter case: the aircraft folder
  // "B" resolves to "b", as on a volume that ignores letter case. Each real folder stays real.
  make_livery("A/Same", "for A");
  make_livery("b/Same", "for b");
  // The variant of A/Same is B/Same, which leads through this link to the real b/Same; the variant
  // of b/Same is A/Same, real as well. A link put in either place would cost the pack a livery.
  fs::create_directory_symlink(livery("b"), livery("B"));

  ASSERT_TRUE(duplicate_for_variants(liveries(), {"A/Same", "b/Same"}, {{"A", "B"}}, {}));
  EXPECT_FALSE(fs::is_symlink(livery("A/Same")));
  EXPECT_FALSE(fs::is_symlink(livery("b/Same")));
  EXPECT_EQ(read_text(livery("A/Same/description.lua")), "for A");
  EXPECT_EQ(read_text(livery("b/Same/description.lua")), "for b");
}

TEST_F(DuplicateForVariants, NeverReplacesTheSourceReachedUnderAnotherSpelling) {
  make_livery("\xC3\x84/L", "real");
  fs::create_directory_symlink(livery("\xC3\x84"), livery("\xC3\xA4"));  // ä resolves to Ä
  // Only ASCII letters are matched ignoring case, so the two spellings count as different aircraft
  // and a variant is wanted. Its path ends at the source itself, which the file system can tell
  // but a comparison of names cannot.
  ASSERT_TRUE(duplicate_for_variants(liveries(), {"\xC3\x84/L"}, {{"\xC3\x84", "\xC3\xA4"}}, {}));
  EXPECT_FALSE(fs::is_symlink(livery("\xC3\x84/L")));
  EXPECT_EQ(read_text(livery("\xC3\x84/L/description.lua")), "real");
}

TEST_F(DuplicateForVariants, KeepsTheRealFolderWhenThePackMovesItToAnotherVariant) {
  // An older version held the real folder under A and linked B to it; the new version lists B.
  // Its files went through the link into A, which must not become a link to itself.
  make_livery("A/X", "new version");
  fs::create_directories(livery("B"));
  fs::create_directory_symlink(livery("A/X"), livery("B/X"));

  // The variant wanted is A/X, while the listed B/X is itself a link to it. A link put at A/X
  // would lead to B/X and back again, with the files gone.
  ASSERT_TRUE(duplicate_for_variants(liveries(), {"B/X"}, {{"A", "B"}}, {}));
  EXPECT_FALSE(fs::is_symlink(livery("A/X")));
  EXPECT_EQ(read_text(livery("A/X/description.lua")), "new version");
  EXPECT_EQ(read_text(livery("B/X/description.lua")), "new version");
}

TEST_F(DuplicateForVariants, InvalidReferencesAndNamesBuildNoPath) {
  make_livery("A/L");
  // Seen from Liveries, "../outside" names a folder that exists, so a missing source cannot be
  // what keeps it from being linked.
  fs::create_directories(folder / "outside");
  const AliasGroups groups{{"A", "..", "C:", "x\\y", " "}};
  ASSERT_TRUE(duplicate_for_variants(liveries(), {"A/L", "../outside", "A/.."}, groups, {}));
  // The whole temporary folder is listed, so a link made beside Liveries would show up too. On
  // Linux "x\y" and " " are legal file names and would appear here if they were let through.
  EXPECT_EQ(testing::tree_of(folder.path()), (Strings{"Liveries", "Liveries/A", "Liveries/A/L",
                                                      "Liveries/A/L/description.lua", "outside"}));
}

}  // namespace
}  // namespace ornaway::core
