// What names one object of the file system, however a path to it is spelled.

#include <gtest/gtest.h>

#include "platform/platform.h"
#include "platform/test_system.h"
#include "support/temporary_folder.h"

namespace ornaway::platform {
namespace {

using testing::TemporaryFolder;
using testing::write_text;

TEST(FileIdentity, IsTheSameForEverySpellingOfAPathAndDiffersBetweenObjects) {
  const TemporaryFolder folder;
  write_text(folder / "F-16C_50" / "Viper" / "a.dds", "a");
  write_text(folder / "F-16C_50" / "Viper" / "b.dds", "b");
  const auto viper = file_identity(folder / "F-16C_50" / "Viper", Links::follow);
  // Without this check two empty results would compare equal below, and the test would pass
  // without having compared any identity.
  ASSERT_TRUE(viper.has_value());
  // Joining paths with / keeps the "." in the text, so the two spellings do differ when they reach
  // file_identity.
  EXPECT_EQ(file_identity(folder / "F-16C_50" / "." / "Viper", Links::follow), viper);
  // The ".." is left in the path as well. Viper is a real folder, so its parent is F-16C_50 and
  // both sides name one object.
  EXPECT_EQ(file_identity(folder / "F-16C_50" / "Viper" / "..", Links::do_not_follow),
            file_identity(folder / "F-16C_50", Links::do_not_follow));
  // Two files of one folder with contents of equal size: only the objects themselves tell them
  // apart.
  EXPECT_NE(file_identity(folder / "F-16C_50" / "Viper" / "a.dds", Links::follow),
            file_identity(folder / "F-16C_50" / "Viper" / "b.dds", Links::follow));
  EXPECT_EQ(file_identity(folder / "missing", Links::follow), std::nullopt);
}

TEST(FileIdentity, IgnoresLetterCaseOnWindows) {
  if (!testing::on_windows()) GTEST_SKIP() << "POSIX file names are case-sensitive";
  const TemporaryFolder folder;
  ASSERT_TRUE(platform::create_directories(folder / "F-16C_50" / "Viper").has_value());
  const auto viper = file_identity(folder / "F-16C_50" / "Viper", Links::follow);
  ASSERT_TRUE(viper.has_value());
  // The folder was created once, under the first spelling, so an equal identity can only mean that
  // both spellings reached it.
  EXPECT_EQ(file_identity(folder / "f-16c_50" / "VIPER", Links::follow), viper);
}

TEST(FileIdentity, OfALinkIsItsTargetsWhenFollowedAndItsOwnOtherwise) {
  const TemporaryFolder folder;
  ASSERT_TRUE(platform::create_directories(folder / "target").has_value());
  if (auto reason = testing::make_directory_link(folder / "target", folder / "link")) {
    GTEST_SKIP() << *reason;
  }
  const auto target = file_identity(folder / "target", Links::follow);
  ASSERT_TRUE(target.has_value());
  // Following the link gives the identity of the folder behind it, so a link cannot be told from
  // its target this way.
  EXPECT_EQ(file_identity(folder / "link", Links::follow), target);
  const auto link = file_identity(folder / "link", Links::do_not_follow);
  // An empty result would also differ from `target`, so the link must first be shown to have an
  // identity of its own.
  ASSERT_TRUE(link.has_value());
  EXPECT_NE(link, target);
}

}  // namespace
}  // namespace ornaway::platform
