// What the platform layer refuses so that no caller can act on another path than the one it
// checked: paths cut by a NUL, writes through a link, a second holder of a lock.

#include <gtest/gtest.h>

#include <string>

#include "platform/platform.h"
#include "platform/test_system.h"
#include "support/temporary_folder.h"

namespace ornaway::platform {
namespace {

using testing::bytes_of;
using testing::read_text;
using testing::TemporaryFolder;
using testing::write_text;

TEST(PathsWithANul, AreRefusedBeforeTheSystemSeesThemCut) {
  const TemporaryFolder folder;
  write_text(folder / "kept/file.txt", "kept");
  // Cut at the NUL, each of these would name "kept".
  const Path cut = folder.path() / Path(std::string("kept\0/x", 7));
  const Path cut_file = folder.path() / Path(std::string("kept/file.txt\0.tmp", 18));
  const std::string invalid = error_text(invalid_input_error());

  EXPECT_EQ(remove_tree(cut).error(), invalid);
  EXPECT_EQ(remove_file(cut_file).error(), invalid);
  EXPECT_EQ(remove_link(cut).error(), invalid);
  EXPECT_EQ(remove_empty_directory(cut).error(), invalid);
  EXPECT_EQ(platform::create_directories(cut).error(), invalid);
  EXPECT_EQ(list_directory(cut).error(), invalid);
  EXPECT_EQ(create_directory_link(folder / "kept", cut).error(), invalid);
  EXPECT_EQ(rename_replacing(cut_file, folder / "moved").error(), invalid);
  EXPECT_EQ(File::create(cut_file).error(), invalid);
  EXPECT_EQ(File::create_new(cut_file).error(), invalid);
  EXPECT_EQ(File::open_or_create(cut_file).error(), invalid);
  EXPECT_EQ(File::open_for_locking(cut_file).error(), invalid);
  EXPECT_EQ(File::open_for_reading(cut_file).error(), invalid);
  EXPECT_EQ(read_file(cut_file, 1024).error(), invalid);
  EXPECT_EQ(make_absolute(cut).error(), invalid);
  EXPECT_EQ(file_kind(cut, Links::do_not_follow), FileKind::none);
  EXPECT_FALSE(file_identity(cut, Links::follow));
  EXPECT_EQ(open_web_address(std::string("https://example.org\0 x", 22)).error(), invalid);

  EXPECT_EQ(read_text(folder / "kept/file.txt"), "kept");
}

TEST(FileCreation, NeverWritesThroughALink) {
  const TemporaryFolder folder;
  write_text(folder / "target.txt", "precious");
  if (auto reason = testing::make_symbolic_link(folder / "target.txt", folder / "link.txt",
                                                testing::LinkTarget::file)) {
    GTEST_SKIP() << *reason;
  }
  EXPECT_FALSE(File::create(folder / "link.txt"));
  EXPECT_FALSE(File::create_new(folder / "link.txt"));
  EXPECT_FALSE(File::open_or_create(folder / "link.txt"));
  EXPECT_FALSE(File::open_for_locking(folder / "link.txt"));
  EXPECT_EQ(read_text(folder / "target.txt"), "precious");
}

TEST(FileCreation, CreateNewRefusesAnExistingFileAndLeavesItWhole) {
  const TemporaryFolder folder;
  write_text(folder / "taken.txt", "first");
  EXPECT_FALSE(File::create_new(folder / "taken.txt"));
  EXPECT_EQ(read_text(folder / "taken.txt"), "first");

  // The counterpart to the refusal: with the name free, the same call succeeds and gives a file
  // that can be written.
  auto fresh = File::create_new(folder / "fresh.txt");
  ASSERT_TRUE(fresh) << fresh.error();
  ASSERT_TRUE(fresh->write_all(bytes_of("new")));
  ASSERT_TRUE(fresh->close());
  EXPECT_EQ(read_text(folder / "fresh.txt"), "new");
}

TEST(FileLock, IsHeldAgainstEverySecondOpeningUntilClosed) {
  const TemporaryFolder folder;
  // The file has contents before it is locked, so the last read can tell whether opening or
  // locking emptied it.
  write_text(folder / "kept.lock", "contents stay");
  auto first = File::open_or_create(folder / "kept.lock");
  ASSERT_TRUE(first) << first.error();
  ASSERT_EQ(first->try_lock(), true);

  // Both openings belong to one process, so the lock has to be tied to the opening: one owned by
  // the whole process would let the second in.
  auto second = File::open_or_create(folder / "kept.lock");
  ASSERT_TRUE(second) << second.error();
  EXPECT_EQ(second->try_lock(), false);
  // Closing is the only release used here. The second opening stays as it is and gets the lock on
  // its next try.
  ASSERT_TRUE(first->close());
  EXPECT_EQ(second->try_lock(), true);
  EXPECT_EQ(read_text(folder / "kept.lock"), "contents stay");
}

TEST(FileLock, IsTakenThroughAFileThatMayOnlyBeRead) {
  // What a run under another account leaves: a lock file this one may read but not write.
  const TemporaryFolder folder;
  write_text(folder / "read-only.lock", "theirs");
  std::filesystem::permissions(folder / "read-only.lock", std::filesystem::perms::owner_read |
                                                              std::filesystem::perms::group_read |
                                                              std::filesystem::perms::others_read);
  auto first = File::open_for_locking(folder / "read-only.lock");
  ASSERT_TRUE(first) << first.error();
  ASSERT_EQ(first->try_lock(), true);
  auto second = File::open_for_locking(folder / "read-only.lock");
  ASSERT_TRUE(second) << second.error();
  EXPECT_EQ(second->try_lock(), false);
  ASSERT_TRUE(first->close());
  EXPECT_EQ(second->try_lock(), true);

  auto created = File::open_for_locking(folder / "new.lock");
  ASSERT_TRUE(created) << created.error();
  EXPECT_EQ(file_kind(folder / "new.lock", Links::do_not_follow), FileKind::file);
  ASSERT_TRUE(second->close());
  std::filesystem::permissions(folder / "read-only.lock", std::filesystem::perms::owner_write,
                               std::filesystem::perm_options::add);
}

TEST(RemoveTree, RemovesATreeDeeperThanTheOpenFileLimit) {
  const TemporaryFolder folder;
  Path deepest = folder / "tree";
  // 300 nested folders against a limit of 32 open files: a removal that kept one folder open for
  // each level would run out long before the bottom.
  for (int level = 0; level < 300; ++level) deepest /= "d";
  ASSERT_TRUE(platform::create_directories(deepest));
  write_text(deepest / "bottom.txt", "x");
  // Stands beside the second "d", near the top, so the removal must also deal with what is left
  // there besides the deep branch.
  write_text(folder / "tree/d/side.txt", "y");

  const auto removed =
      testing::with_open_file_limit(32, [&] { return remove_tree(folder / "tree"); });
  // Two results are nested: the outer one fails if the limit could not be set, which skips the
  // test, and the inner one is the answer of remove_tree.
  if (!removed) GTEST_SKIP() << removed.error();
  EXPECT_TRUE(*removed) << removed->error();
  EXPECT_EQ(file_kind(folder / "tree", Links::do_not_follow), FileKind::none);
}

}  // namespace
}  // namespace ornaway::platform
