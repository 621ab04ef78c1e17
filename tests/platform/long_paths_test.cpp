// Paths longer than the classic 260-character limit work everywhere in the platform layer.

#include <gtest/gtest.h>

#include "platform/platform.h"
#include "platform/test_system.h"
#include "support/temporary_folder.h"

namespace ornaway::platform {
namespace {

using testing::bytes_of;
using testing::TemporaryFolder;

// Five nested folders of 60 characters below the temporary folder: well past 300 characters.
Path long_folder(const TemporaryFolder& folder) {
  Path path = folder / "livery";
  // Each pass adds a separator and 60 equal letters, so the five folders alone add 5 × 61 = 305
  // characters, while each single name stays below the usual 255-character limit of one component.
  for (char letter : std::string_view("abcde")) path /= std::string(60, letter);
  EXPECT_GT(path.native().size(), 300u);
  return path;
}

TEST(LongPaths, WorkForFoldersFilesListingRenamingAndRemoval) {
  const TemporaryFolder folder;
  const Path deep = long_folder(folder);
  ASSERT_TRUE(platform::create_directories(deep).has_value());
  EXPECT_EQ(file_kind(deep, Links::follow), FileKind::directory);

  const Path file = deep / "description.lua";
  {
    // The scope ends the File object's life, after an explicit close, before the path is read and
    // renamed below.
    auto created = File::create(file);
    ASSERT_TRUE(created.has_value()) << created.error();
    ASSERT_TRUE(created->write_all(bytes_of("livery = {}")).has_value());
    ASSERT_TRUE(created->close().has_value());
  }
  EXPECT_EQ(file_kind(file, Links::do_not_follow), FileKind::file);
  EXPECT_EQ(read_file(file, 1024), "livery = {}");

  const Path renamed = deep / "renamed.lua";
  ASSERT_TRUE(rename_replacing(file, renamed).has_value());
  const auto entries = list_directory(deep);
  ASSERT_TRUE(entries.has_value()) << entries.error();
  ASSERT_EQ(entries->size(), 1u);
  EXPECT_EQ(entries->front().name, "renamed.lua");
  // The listed path must equal the one built here, so an entry spelled with an added `\\?\` prefix
  // would fail.
  EXPECT_EQ(entries->front().path, renamed);

  const auto absolute = make_absolute(renamed);
  ASSERT_TRUE(absolute.has_value()) << absolute.error();
  EXPECT_EQ(*absolute, renamed);

  ASSERT_TRUE(remove_file(renamed).has_value());
  // This needs the folder empty, so the renamed file goes first; remove_tree then still has
  // "livery" and four nested folders to take.
  ASSERT_TRUE(remove_empty_directory(deep).has_value());
  ASSERT_TRUE(remove_tree(folder / "livery").has_value());
  EXPECT_EQ(file_kind(folder / "livery", Links::do_not_follow), FileKind::none);
}

TEST(LongPaths, WorkForDirectoryLinksAndTheirRemoval) {
  const TemporaryFolder folder;
  const Path deep = long_folder(folder);
  // Creating "target" also creates the folders above it, which gives the link made below its
  // parent.
  ASSERT_TRUE(platform::create_directories(deep / "target").has_value());
  testing::write_text(folder / "short" / "kept.txt", "kept");
  if (auto reason = testing::make_directory_link(folder / "short", deep / "link")) {
    GTEST_SKIP() << *reason;
  }
  EXPECT_EQ(file_kind(deep / "link", Links::do_not_follow), FileKind::link);
  EXPECT_EQ(read_file(deep / "link" / "kept.txt", 1024), "kept");
  // The link goes with the tree, but its target lies outside "livery", so kept.txt survives only
  // if the removal does not descend through the link.
  ASSERT_TRUE(remove_tree(folder / "livery").has_value());
  EXPECT_EQ(read_file(folder / "short" / "kept.txt", 1024), "kept");
}

}  // namespace
}  // namespace ornaway::platform
