// Files opened for one installation alone: created exclusively, never through a link, locked
// without waiting.

#include <gtest/gtest.h>

#include "platform/platform.h"
#include "platform/test_system.h"
#include "support/temporary_folder.h"

namespace ornaway::platform {
namespace {

using testing::bytes_of;
using testing::read_text;
using testing::TemporaryFolder;
using testing::write_text;

TEST(PrivateFile, IsCreatedOnlyWhereNothingStandsAndOpenedOnlyWhereItDoes) {
  TemporaryFolder folder;
  const Path path = folder / "part.zip";
  // Nothing stands at the path yet, so existing_only has to fail without creating a file; one left
  // behind would make the new_only open below fail.
  EXPECT_FALSE(File::open_private(path, Creation::existing_only));
  auto created = File::open_private(path, Creation::new_only);
  ASSERT_TRUE(created) << created.error();
  ASSERT_TRUE(created->write_all(bytes_of("0123456789")));
  EXPECT_FALSE(File::open_private(path, Creation::new_only));
  EXPECT_FALSE(File::open_private(folder.path(), Creation::existing_only));  // a folder

  auto opened = File::open_private(path, Creation::existing_only);
  ASSERT_TRUE(opened) << opened.error();
  // The size is read while `created` is still open, so the ten bytes written through it must
  // already be visible to a second open. value_or(0) turns a failed query into a mismatch.
  EXPECT_EQ(opened->size().value_or(0), 10u);
  // Equal identities show that both handles, and the path itself, refer to one file, which equal
  // contents would not prove.
  EXPECT_EQ(opened->identity().value(), created->identity().value());
  EXPECT_EQ(opened->identity().value(), file_identity(path, Links::do_not_follow).value());
}

TEST(PrivateFile, ResizesAndWritesWhereItIsMoved) {
  TemporaryFolder folder;
  const Path path = folder / "part.zip";
  auto file = File::open_private(path, Creation::new_only);
  ASSERT_TRUE(file) << file.error();
  ASSERT_TRUE(file->write_all(bytes_of("0123456789")));
  // The cut leaves "0123"; the seek to 4 puts the next write at the new end, wherever resize
  // leaves the position, giving "0123ab"; the X then overwrites only the first byte, giving
  // "X123ab".
  ASSERT_TRUE(file->resize(4));
  ASSERT_TRUE(file->seek(4));
  ASSERT_TRUE(file->write_all(bytes_of("ab")));
  ASSERT_TRUE(file->seek(0));
  ASSERT_TRUE(file->write_all(bytes_of("X")));
  ASSERT_TRUE(file->close());
  EXPECT_EQ(read_text(path), "X123ab");
}

TEST(PrivateFile, HoldsItsLockAgainstEveryOtherOpenUntilClosedAndStaysReadable) {
  TemporaryFolder folder;
  const Path path = folder / "part.zip";
  auto first = File::open_private(path, Creation::new_only);
  ASSERT_TRUE(first) << first.error();
  ASSERT_TRUE(first->write_all(bytes_of("kept part")));
  ASSERT_EQ(first->try_lock().value_or(false), true);

  auto second = File::open_private(path, Creation::existing_only);
  ASSERT_TRUE(second) << second.error();
  // The fallback is the opposite of the expected answer here and in the other two lock checks, so
  // an error from try_lock is not mistaken for a lock gained or refused.
  EXPECT_EQ(second->try_lock().value_or(true), false);
  EXPECT_EQ(read_text(path), "kept part");  // other readers see every byte (extraction does)

  ASSERT_TRUE(first->close());
  EXPECT_EQ(second->try_lock().value_or(false), true);
}

TEST(PrivateFile, NeverOpensThroughALinkAndLeavesItsTargetAlone) {
  TemporaryFolder folder;
  const Path target = folder / "precious.txt";
  write_text(target, "precious");
  const Path link = folder / "part.zip";
  if (auto reason = testing::make_symbolic_link(target, link, testing::LinkTarget::file)) {
    GTEST_SKIP() << *reason;
  }
  EXPECT_FALSE(File::open_private(link, Creation::existing_only));
  EXPECT_FALSE(File::open_private(link, Creation::new_only));
  // With its target gone, the link leads to a name where nothing stands, and an open that followed
  // it could create a file there. The last check looks at the target's own path for that.
  remove_file(target).value();
  EXPECT_FALSE(File::open_private(link, Creation::new_only));  // dangling: still not created
  EXPECT_EQ(file_kind(target, Links::do_not_follow), FileKind::none);
}

TEST(PrivateFile, RefusesAFileWithASecondName) {
  TemporaryFolder folder;
  const Path target = folder / "precious.txt";
  write_text(target, "precious");
  std::error_code error;
  std::filesystem::create_hard_link(target, folder / "part.zip", error);
  if (error) GTEST_SKIP() << "no hard links here: " << error.message();
  // A hard link is an ordinary directory entry for the same file, so a check for symbolic links
  // alone would let it pass.
  EXPECT_FALSE(File::open_private(folder / "part.zip", Creation::existing_only));
  EXPECT_EQ(read_text(target), "precious");
}

}  // namespace
}  // namespace ornaway::platform
