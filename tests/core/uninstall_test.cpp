/*
 * Checks what uninstalling a pack deletes and, above all, what it leaves alone. Most tests build
 * liveries in a temporary folder, write a record that lists them, run `uninstall_pack` and compare
 * the remaining tree and record with what is expected. The record decides what goes, so the cases
 * feed it missing folders, odd references, links, plain files and folders shared with another
 * pack. The last tests turn to the action as a whole: a record that cannot be written, a folder
 * already in use, and the call through the bridge with its argument checks.
 */
#include "core/uninstall.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "core/folder_busy_mark.h"
#include "core/install_state.h"
#include "core/livery_place.h"
#include "support/directory_links.h"
#include "support/file_tree.h"
#include "support/invoke.h"
#include "support/system_texts.h"
#include "support/temporary_folder.h"

namespace ornaway::core {
namespace {

namespace fs = std::filesystem;
using testing::read_text;
using testing::TemporaryFolder;
using testing::write_text;
using Strings = std::vector<std::string>;

// Gives each test its own temporary folder, with the liveries folder one level below it. That
// leaves room beside the liveries for files that no uninstall may reach.
class Uninstall : public ::testing::Test {
 protected:
  fs::path liveries() const { return folder / "Liveries"; }
  fs::path livery(std::string_view reference) const { return liveries() / reference; }
  // The file inside makes the folder non-empty, so removing the livery means deleting its contents
  // too.
  void make_livery(std::string_view reference) const {
    write_text(livery(reference) / "description.lua", "paint");
  }
  // Every path under the temporary folder, relative to it, links not followed; the launcher's
  // own files left out.
  Strings tree() const {
    Strings paths = testing::tree_of(folder.path());
    // The prefix covers the record, its temporary file, the staging area and the journal, so
    // comparisons are not upset by the record changing. A test that cares about those has to check
    // them by name.
    std::erase_if(paths,
                  [](const std::string& path) { return path.starts_with("Liveries/.ornaway"); });
    return paths;
  }
  // Removes a pack whose record lists `reference` alone, through the command.
  void remove(const std::string& reference) const {
    // Replaces the whole record, so each call stands alone whatever earlier calls left. A failed
    // ASSERT in here ends only this helper, not the test that called it.
    ASSERT_TRUE(write_state(liveries(), {{"1", {"P", 1, {reference}}}}));
    const auto removed = uninstall_pack(1, liveries());
    ASSERT_TRUE(removed) << removed.error();
    // The pack leaves the record even when its reference was refused or its folder was missing, so
    // a bad reference cannot make a pack impossible to remove.
    EXPECT_EQ(read_state(liveries()), InstalledState{});
  }

  TemporaryFolder folder;
};

// Removing A/One leaves A empty, so A goes as well. B still holds Two after B/One is gone, so B
// stays.
TEST_F(Uninstall, RemovesTheLiveryFolderAndItsAircraftFolderOnlyWhenLeftEmpty) {
  make_livery("A/One");
  make_livery("B/One");
  make_livery("B/Two");
  remove("A/One");
  remove("B/One");
  EXPECT_FALSE(fs::exists(livery("A")));
  EXPECT_FALSE(fs::exists(livery("B/One")));
  EXPECT_TRUE(fs::exists(livery("B/Two/description.lua")));
}

// A/Gone was never made. The empty parent is still cleared, so a livery that the player deleted by
// hand leaves no empty aircraft folder behind.
TEST_F(Uninstall, AMissingLiveryStillRemovesItsEmptyAircraftFolder) {
  fs::create_directories(livery("A"));
  remove("A/Gone");
  EXPECT_FALSE(fs::exists(livery("A")));
}

// "/A//One/" splits into empty pieces around "A" and "One". Without the empty ones exactly two
// remain, and the reference means A/One.
TEST_F(Uninstall, ExtraSlashesAroundTwoPiecesDoNotMatter) {
  make_livery("A/One");
  remove("/A//One/");
  EXPECT_FALSE(fs::exists(livery("A")));
}

TEST_F(Uninstall, AReferenceThatCouldReachElsewhereDeletesNothing) {
  if (testing::on_windows()) {
    GTEST_SKIP() << "the folders it makes are names that Windows cannot hold (\"...\", \"C:\", "
                    "a backslash)";
  }
  // Folders that each reference would hit if it were taken as a path.
  make_livery("A/B/C");
  // Three dots are an ordinary folder name here, so this folder really exists and would be deleted
  // if the reference were accepted.
  make_livery("A/...");
  make_livery("C:/X");
  // Outside Windows the backslash is a plain character, so this makes one folder named "A\B" and
  // not two levels.
  make_livery("A\\B/X");
  write_text(folder / "outside.txt", "keep");
  const Strings before = tree();
  // A valid reference has exactly two plain pieces. These have one, three or none, or a piece made
  // of dots, or one with a colon, a backslash or blanks around it. "../Liveries" would lead back
  // to the whole liveries folder, and "A/.." would too.
  for (const char* reference : {"A/B/C", "A", "A/.", "A/..", "A/...", "C:/X", "A\\B/X",
                                "../Liveries", " /A", "A/ . ", ""}) {
    remove(reference);
    // Compared after each reference, so the message names the one that deleted something.
    EXPECT_EQ(tree(), before) << reference;
  }
}

TEST_F(Uninstall, ALinkGoesAsALinkAndItsTargetKeepsEveryFile) {
  if (auto reason = testing::why_no_directory_links()) GTEST_SKIP() << *reason;
  make_livery("A/Real");
  // The link's parent must exist before the link can be made. B holds nothing else, so it must go
  // once the link is removed.
  fs::create_directories(livery("B"));
  fs::create_directory_symlink(livery("A/Real"), livery("B/Real"));
  // A link deeper inside a livery folder, to a folder outside it.
  make_livery("C/Deep");
  write_text(folder / "shared/keep.dds", "keep");
  // Deleting C/Deep has to remove this link as an entry and not walk through it, or keep.dds would
  // be lost.
  fs::create_directory_symlink(folder / "shared", livery("C/Deep/shared"));

  remove("B/Real");
  remove("C/Deep");
  EXPECT_FALSE(fs::exists(fs::symlink_status(livery("B"))));
  EXPECT_EQ(read_text(livery("A/Real/description.lua")), "paint");
  EXPECT_FALSE(fs::exists(livery("C")));
  EXPECT_EQ(read_text(folder / "shared/keep.dds"), "keep");
}

// The uninstall still succeeds and drops the record, but a plain file is not a livery folder the
// pack could have made. It stays, and so does the folder around it.
TEST_F(Uninstall, AFileWhereTheLiveryFolderShouldBeIsLeftAlone) {
  write_text(livery("A/NotAFolder"), "file");
  remove("A/NotAFolder");
  EXPECT_EQ(read_text(livery("A/NotAFolder")), "file");
}

TEST_F(Uninstall, DropsTheRecordAfterDeletingItsFoldersAndKeepsTheOthers) {
  if (auto reason = testing::why_no_directory_links()) GTEST_SKIP() << *reason;
  make_livery("F-16C_50/Viper");
  fs::create_directories(livery("F-16C_bl52"));
  fs::create_directory_symlink(livery("F-16C_50/Viper"), livery("F-16C_bl52/Viper"));
  make_livery("F-16C_50/Other");
  make_livery("F-16C_50/Shared");
  // Viper is recorded twice, once as the real folder and once as the link to it. Shared is listed
  // by both packs. Pack ids may be negative, and the record keeps them as text keys.
  ASSERT_TRUE(write_state(
      liveries(),
      {{"-5", {"Viper pack", 3, {"F-16C_50/Viper", "F-16C_bl52/Viper", "F-16C_50/Shared"}}},
       {"9", {"Other pack", 1, {"F-16C_50/Other", "F-16C_50/Shared"}}}}));

  // The folder that the other pack also records stays with it.
  ASSERT_TRUE(uninstall_pack(-5, liveries()));
  // F-16C_bl52 held only the link and is gone with it. F-16C_50 still holds the other pack's two
  // liveries.
  EXPECT_EQ(tree(), (Strings{"Liveries", "Liveries/F-16C_50", "Liveries/F-16C_50/Other",
                             "Liveries/F-16C_50/Other/description.lua", "Liveries/F-16C_50/Shared",
                             "Liveries/F-16C_50/Shared/description.lua"}));
  EXPECT_EQ(read_state(liveries()),
            (InstalledState{{"9", {"Other pack", 1, {"F-16C_50/Other", "F-16C_50/Shared"}}}}));

  // No other pack records Shared any more, so it goes this time, and the aircraft folder left
  // empty goes too.
  ASSERT_TRUE(uninstall_pack(9, liveries()));
  // The record file stays with an empty object in it; it is not deleted with the last pack.
  EXPECT_EQ(read_text(state_path(liveries())), "{}");
  EXPECT_EQ(tree(), (Strings{"Liveries"}));
}

TEST_F(Uninstall, AnUnknownPackChangesNothingOnDisk) {
  make_livery("A/One");
  const std::string text = R"({"1": {"name": "P", "version": 1, "liveries": ["A/One"]}})";
  write_text(state_path(liveries()), text);
  // The text alone would not show a rewrite with the same bytes; the time of the last write does.
  const auto written = fs::last_write_time(state_path(liveries()));

  ASSERT_TRUE(uninstall_pack(2, liveries()));
  EXPECT_EQ(read_text(state_path(liveries())), text);
  EXPECT_EQ(fs::last_write_time(state_path(liveries())), written);
  EXPECT_TRUE(fs::exists(livery("A/One/description.lua")));

  // A liveries folder that does not exist counts as having nothing to remove: the call succeeds
  // and must not create the folder.
  const fs::path elsewhere = folder / "Nothing here";
  ASSERT_TRUE(uninstall_pack(1, elsewhere));
  EXPECT_FALSE(fs::exists(elsewhere));
}

TEST_F(Uninstall, AStateFileThatCannotBeWrittenFailsAndPutsTheFoldersBack) {
  make_livery("A/One");
  ASSERT_TRUE(write_state(liveries(), {{"1", {"P", 1, {"A/One"}}}}));
  // The state file is replaced through a file made anew beside it; a folder in that place, which
  // is not removed, stops the write.
  write_text(liveries() / ".ornaway.json.tmp" / "blocker", "");

  const auto result = uninstall_pack(1, liveries());
  ASSERT_FALSE(result);
  // The error is the system's own text for a path already taken, which comes from the folder
  // standing where the temporary file should be made.
  EXPECT_TRUE(testing::is_system_text(result.error(), testing::SystemFailure::already_exists));
  EXPECT_EQ(read_text(livery("A/One/description.lua")), "paint");
  EXPECT_EQ(read_state(liveries()), (InstalledState{{"1", {"P", 1, {"A/One"}}}}));
  // The livery was moved away before the record was written, so finding it here means it was put
  // back. The tree leaves out the launcher's own files, hence the separate checks below.
  EXPECT_EQ(tree(), (Strings{"Liveries", "Liveries/A", "Liveries/A/One",
                             "Liveries/A/One/description.lua"}));
  EXPECT_TRUE(fs::exists(liveries() / ".ornaway.json.tmp" / "blocker"));
  EXPECT_FALSE(fs::exists(liveries() / ".ornaway.staging"));
  EXPECT_FALSE(fs::exists(liveries() / ".ornaway.journal"));
}

TEST_F(Uninstall, IsRefusedWhileTheSameFolderHasAnActionUnderWay) {
  if (auto reason = testing::why_no_directory_links()) GTEST_SKIP() << *reason;
  make_livery("A/One");
  ASSERT_TRUE(write_state(liveries(), {{"1", {"P", 1, {"A/One"}}}}));
  {
    // The same folder, reached another way.
    fs::create_directory_symlink(liveries(), folder / "Alias");
    // Claims the folder through a link and with a trailing slash. The refusal below shows that the
    // mark goes by the real folder and not by how its path is spelled. It is held until the end of
    // the block.
    auto busy = FolderBusyMark::claim(folder / "Alias" / "");
    ASSERT_TRUE(busy) << busy.error();
    const auto refused = uninstall_pack(1, liveries());
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), FOLDER_BUSY_TEXT);
    EXPECT_TRUE(fs::exists(livery("A/One")));
    fs::create_directories(folder / "Other Liveries");
    // The mark covers one folder only, so another liveries folder can be claimed while the first
    // is busy.
    EXPECT_TRUE(FolderBusyMark::claim(folder / "Other Liveries"));
  }
  // The mark was given up at the end of the block, so the same call now goes through.
  EXPECT_TRUE(uninstall_pack(1, liveries()));
  EXPECT_FALSE(fs::exists(livery("A")));
}

TEST_F(Uninstall, RunsThroughTheBridgeAndRejectsAMistypedId) {
  make_livery("A/One");
  ASSERT_TRUE(write_state(liveries(), {{"7", {"P", 1, {"A/One"}}}}));
  const std::string dir = liveries().string();

  // The JSON text "7" and the number 7.5 are both refused, although the first looks like the
  // recorded id. The livery must still be there after both calls.
  for (const char* id : {R"("7")", "7.5"}) {
    const auto rejected = testing::invoke(
        "uninstall_pack", {{"packId", bridge::Json::parse(id)}, {"liveriesDir", dir}});
    ASSERT_FALSE(rejected.answer);
    EXPECT_TRUE(rejected.answer.error().starts_with(
        "invalid args `packId` for command `uninstall_pack`: invalid type: "))
        << rejected.answer.error();
  }
  EXPECT_TRUE(fs::exists(livery("A/One")));

  const auto removed = testing::invoke("uninstall_pack", {{"packId", 7}, {"liveriesDir", dir}});
  ASSERT_TRUE(removed.answer);
  // Success carries no data: the answer is JSON null.
  EXPECT_TRUE(removed.answer->is_null());
  EXPECT_FALSE(fs::exists(livery("A")));
}

}  // namespace
}  // namespace ornaway::core
