// The user's profile folder, the temporary folder and the system's error texts.

#include <gtest/gtest.h>

#include "platform/platform.h"
#include "platform/test_system.h"
#include "support/temporary_folder.h"

namespace ornaway::platform {
namespace {

using testing::EnvironmentGuard;
using testing::TemporaryFolder;

TEST(ProfileFolder, IsAnExistingAbsoluteFolder) {
  const auto profile = profile_folder();
  // ASSERT and not EXPECT, because the lines below dereference the value and an empty optional
  // must end the test here.
  ASSERT_TRUE(profile.has_value());
  EXPECT_TRUE(profile->is_absolute()) << *profile;
  // Links are followed, so a profile folder that is itself a link to a directory passes as well.
  EXPECT_EQ(file_kind(*profile, Links::follow), FileKind::directory) << *profile;
}

TEST(ProfileFolder, IsHomeElseThePasswordDatabaseOnPosix) {
  if (testing::on_windows()) {
    GTEST_SKIP() << "Windows asks SHGetKnownFolderPath for the profile folder, not HOME";
  }
  const TemporaryFolder home;
  // Taken before HOME is changed and declared after `home`, so it is destroyed first: HOME no
  // longer names the fresh folder when that folder goes.
  const EnvironmentGuard restore("HOME");
  testing::set_environment("HOME", to_utf8(home.path()));
  EXPECT_EQ(profile_folder(), home.path());

  // With nullopt HOME has no value at all, so the answer must come from another source. That
  // folder is the machine's own, so the test asks only that it is absolute.
  testing::set_environment("HOME", std::nullopt);
  const auto from_database = profile_folder();
  ASSERT_TRUE(from_database.has_value());
  EXPECT_TRUE(from_database->is_absolute());
}

TEST(SavedGamesFolders, OnWindowsIsOnlyTheProfilesOwnWhetherOrNotItExists) {
  if (!testing::on_windows()) {
    GTEST_SKIP() << "elsewhere the Wine prefixes are searched too (tested with the discovery)";
  }
  const auto profile = profile_folder();
  ASSERT_TRUE(profile.has_value());
  const auto folders = saved_games_folders();
  // The size must hold before folders[0] is read. The folder itself is never looked up on the
  // disk, so the test also passes for a profile without one.
  ASSERT_EQ(folders.size(), 1u);
  EXPECT_EQ(folders[0].path, *profile / "Saved Games");
  EXPECT_EQ(folders[0].place, "");
}

TEST(SystemTemporaryFolder, IsAnExistingAbsoluteFolderWithoutATrailingSeparator) {
  const Path folder = temporary_folder();
  EXPECT_TRUE(folder.is_absolute()) << folder;
  EXPECT_EQ(file_kind(folder, Links::follow), FileKind::directory) << folder;
  // A path that ends in a separator has an empty last component: filename() gives "tmp" for /tmp
  // and nothing for /tmp/.
  EXPECT_FALSE(folder.filename().empty()) << folder;
}

TEST(SystemTemporaryFolder, IsTheOneTheEnvironmentNames) {
  const TemporaryFolder chosen;
  // The name of the variable depends on the system, so it is asked for, and printed if the
  // comparison fails.
  const std::string variable = testing::temporary_folder_variable();
  const EnvironmentGuard restore(variable);
  testing::set_environment(variable, to_utf8(chosen.path()));
  EXPECT_EQ(temporary_folder(), chosen.path()) << variable;
}

TEST(SystemTemporaryFolder, IsTmpWhenTmpdirIsEmptyOnPosix) {
  if (testing::on_windows()) GTEST_SKIP() << "GetTempPathW has fallbacks of its own on Windows";
  const EnvironmentGuard restore("TMPDIR");
  // Set but empty is another case than unset: taken as it is, the value would give an empty path.
  testing::set_environment("TMPDIR", "");
  EXPECT_EQ(temporary_folder(), Path("/tmp"));
}

TEST(ErrorText, IsTheSystemsMessageOnOneLineThenTheCode) {
  // 2 is "file not found" on both systems; the invalid-input code is the system's own.
  for (const int code : {2, 5, invalid_input_error()}) {
    SCOPED_TRACE(code);
    const std::string text = error_text(code);
    // For code 2 this is " (os error 2)", 13 characters that are cut off again below to leave the
    // bare message.
    const std::string suffix = " (os error " + std::to_string(code) + ")";
    // Must hold before the substr below: with a text shorter than the suffix the unsigned
    // subtraction would wrap round.
    ASSERT_TRUE(text.ends_with(suffix)) << text;
    const std::string message = text.substr(0, text.size() - suffix.size());
    // back() on an empty string is undefined, so an empty message ends the test here.
    ASSERT_FALSE(message.empty());
    // The cast is needed because isspace is undefined for negative values, which a plain char can
    // have in a message outside ASCII.
    EXPECT_FALSE(std::isspace(static_cast<unsigned char>(message.back()))) << text;
    EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos) << text;
  }
}

TEST(ErrorText, NamesACodeThatHasNoMessage) {
  EXPECT_EQ(error_text(999999), "Unknown error 999999 (os error 999999)");
}

TEST(ErrorText, IsStrerrorsWordingOnPosix) {
  if (testing::on_windows())
    GTEST_SKIP() << "FormatMessageW words its messages differently on Windows and Wine";
  EXPECT_EQ(error_text(2), "No such file or directory (os error 2)");
}

TEST(ErrorText, IsWhatAFailedOperationReports) {
  const TemporaryFolder folder;
  const auto opened = File::open_for_reading(folder / "missing.txt");
  ASSERT_FALSE(opened.has_value());
  // The error must be the very text that error_text builds, so callers see one wording whichever
  // operation failed.
  EXPECT_EQ(opened.error(), error_text(2));
}

}  // namespace
}  // namespace ornaway::platform
