// Listing folders, and what stands at a path with and without following links.

#include <gtest/gtest.h>

#include <algorithm>

#include "platform/platform.h"
#include "platform/test_system.h"
#include "support/temporary_folder.h"

namespace ornaway::platform {
namespace {

using testing::LinkTarget;
using testing::TemporaryFolder;
using testing::write_text;

// Systems list a folder in no fixed order, so the names are sorted before they are compared.
std::vector<std::string> sorted_names(const std::vector<DirectoryEntry>& entries) {
  std::vector<std::string> names;
  for (const auto& entry : entries) names.push_back(entry.name);
  std::sort(names.begin(), names.end());
  return names;
}

TEST(ListDirectory, GivesEveryEntryOnceWithItsPathAndNeverDotOrDotDot) {
  const TemporaryFolder folder;
  write_text(folder / "a.txt", "a");
  write_text(folder / "Sub" / "inner.txt", "inner");
  // The name goes through from_utf8 because a narrow string given to a path on Windows is read in
  // the system's code page. The file is closed at once, as the returned object is a temporary.
  ASSERT_TRUE(File::create(folder.path() / from_utf8("é.lua")).has_value());

  const auto entries = list_directory(folder.path());
  ASSERT_TRUE(entries.has_value()) << entries.error();
  // The order is by bytes: "S" is 0x53, "a" is 0x61 and "é" starts with 0xC3. The absence of
  // "inner.txt" shows that subfolders are not entered.
  EXPECT_EQ(sorted_names(*entries), (std::vector<std::string>{"Sub", "a.txt", "é.lua"}));
  // The path must be the listed folder joined with the name, so that a caller can use it without
  // building it again.
  for (const auto& entry : *entries) EXPECT_EQ(entry.path, folder.path() / from_utf8(entry.name));
}

TEST(ListDirectory, GivesNothingForAnEmptyFolder) {
  const TemporaryFolder folder;
  const auto entries = list_directory(folder.path());
  // An empty folder is a success with no entries, unlike the missing folder in the next test,
  // which is an error.
  ASSERT_TRUE(entries.has_value()) << entries.error();
  EXPECT_TRUE(entries->empty());
}

TEST(ListDirectory, FailsWithTheSystemsTextForAMissingFolderOrAFile) {
  const TemporaryFolder folder;
  write_text(folder / "file.txt", "x");
  // Two different failures: nothing there at all, and something there that is not a folder.
  for (const Path& path : {folder / "missing", folder / "file.txt"}) {
    SCOPED_TRACE(path);
    const auto entries = list_directory(path);
    ASSERT_FALSE(entries.has_value());
    // The systems give different codes for these cases, so only the ending that error_text adds is
    // looked for.
    EXPECT_NE(entries.error().find(" (os error "), std::string::npos) << entries.error();
  }
}

TEST(ListDirectory, ListsALinkAsAnEntryWithoutEnteringIt) {
  const TemporaryFolder folder;
  write_text(folder / "target" / "inside.txt", "x");
  ASSERT_TRUE(platform::create_directories(folder / "listed").has_value());
  if (auto reason = testing::make_directory_link(folder / "target", folder / "listed" / "link")) {
    GTEST_SKIP() << *reason;
  }
  const auto entries = list_directory(folder / "listed");
  ASSERT_TRUE(entries.has_value()) << entries.error();
  // Had the link been entered, "inside.txt" would be in the list, beside "link" or in its place.
  EXPECT_EQ(sorted_names(*entries), std::vector<std::string>{"link"});
}

TEST(FileKind, TellsFilesFoldersAndNothing) {
  const TemporaryFolder folder;
  write_text(folder / "file.txt", "x");
  // No link is involved in these paths, so both ways of looking must agree.
  for (const Links links : {Links::follow, Links::do_not_follow}) {
    EXPECT_EQ(file_kind(folder / "file.txt", links), FileKind::file);
    EXPECT_EQ(file_kind(folder.path(), links), FileKind::directory);
    EXPECT_EQ(file_kind(folder / "missing", links), FileKind::none);
    EXPECT_EQ(file_kind(folder / "missing" / "deeper", links), FileKind::none);
    // A path below a file is another failure for the system than a missing folder, but it too
    // counts as nothing there.
    EXPECT_EQ(file_kind(folder / "file.txt" / "below", links), FileKind::none);
  }
}

TEST(FileKind, SeesADirectoryLinkAsALinkOrAsItsFolder) {
  const TemporaryFolder folder;
  ASSERT_TRUE(platform::create_directories(folder / "target").has_value());
  if (auto reason = testing::make_directory_link(folder / "target", folder / "link")) {
    GTEST_SKIP() << *reason;
  }
  EXPECT_EQ(file_kind(folder / "link", Links::do_not_follow), FileKind::link);
  // The same path gives two answers, so code that is about to remove something must ask without
  // following.
  EXPECT_EQ(file_kind(folder / "link", Links::follow), FileKind::directory);
}

TEST(FileKind, SeesADanglingDirectoryLinkAsALinkToNothing) {
  const TemporaryFolder folder;
  ASSERT_TRUE(platform::create_directories(folder / "target").has_value());
  if (auto reason = testing::make_directory_link(folder / "target", folder / "link")) {
    GTEST_SKIP() << *reason;
  }
  // The target is taken away only after the link was made to it. It was never filled, so the
  // removal for empty folders is enough.
  ASSERT_TRUE(remove_empty_directory(folder / "target").has_value());
  // The link itself still stands, although following it finds nothing: `none` from a followed look
  // does not mean that the name is free.
  EXPECT_EQ(file_kind(folder / "link", Links::do_not_follow), FileKind::link);
  EXPECT_EQ(file_kind(folder / "link", Links::follow), FileKind::none);
}

TEST(FileKind, SeesSymbolicLinksToFilesFoldersAndNothing) {
  const TemporaryFolder folder;
  write_text(folder / "file.txt", "x");
  ASSERT_TRUE(platform::create_directories(folder / "folder").has_value());
  const struct {
    const char* name;
    const char* target;
    LinkTarget kind;
    // What a followed look must answer; the unfollowed one is `link` in all three cases.
    FileKind followed;
  } cases[] = {
      {"to-file", "file.txt", LinkTarget::file, FileKind::file},
      {"to-folder", "folder", LinkTarget::folder, FileKind::directory},
      {"dangling", "missing", LinkTarget::folder, FileKind::none},
  };
  for (const auto& link : cases) {
    SCOPED_TRACE(link.name);
    // The targets are bare names, which a symbolic link reads from the folder it stands in, here
    // the temporary one, whatever the current folder is.
    if (auto reason = testing::make_symbolic_link(link.target, folder / link.name, link.kind)) {
      GTEST_SKIP() << *reason;
    }
    EXPECT_EQ(file_kind(folder / link.name, Links::do_not_follow), FileKind::link);
    // For "dangling" the followed answer is `none`, the same as for a path where nothing stands.
    EXPECT_EQ(file_kind(folder / link.name, Links::follow), link.followed);
  }
}

}  // namespace
}  // namespace ornaway::platform
