// Files: reading, writing, positioned reads, flushing; whole-file reads; replacing renames.

#include <gtest/gtest.h>

#include <numeric>

#include "platform/platform.h"
#include "platform/test_system.h"
#include "support/temporary_folder.h"

namespace ornaway::platform {
namespace {

using testing::bytes_of;
using testing::read_text;
using testing::TemporaryFolder;
using testing::write_text;

std::string text_of(std::span<const std::byte> bytes) {
  return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// 300 KiB of a pattern that a shifted or repeated chunk would break.
std::string pattern() {
  std::string text(300 * 1024, '\0');
  for (std::size_t i = 0; i < text.size(); ++i)
    text[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
  return text;
}

TEST(File, WritesEveryByteAndReadsThemBackInChunksToTheEnd) {
  const TemporaryFolder folder;
  const std::string content = pattern();
  {
    auto file = File::create(folder / "pack.zip");
    ASSERT_TRUE(file.has_value()) << file.error();
    ASSERT_TRUE(file->write_all(bytes_of(content)).has_value());
    ASSERT_TRUE(file->flush_to_disk().has_value());
    ASSERT_TRUE(file->close().has_value());
    EXPECT_TRUE(file->close().has_value());  // a second close has nothing to do
  }
  auto file = File::open_for_reading(folder / "pack.zip");
  ASSERT_TRUE(file.has_value()) << file.error();
  EXPECT_EQ(file->size(), content.size());
  std::string read_back;
  std::byte chunk[7000];
  while (true) {
    auto count = file->read(chunk);
    ASSERT_TRUE(count.has_value()) << count.error();
    if (*count == 0) break;
    read_back += text_of(std::span(chunk, *count));
  }
  EXPECT_EQ(read_back, content);
  EXPECT_EQ(file->read(chunk), 0u);
}

TEST(File, ReadsAtAnOffsetWithoutMovingThePosition) {
  const TemporaryFolder folder;
  write_text(folder / "data", "0123456789abcdefghij");
  auto file = File::open_for_reading(folder / "data");
  ASSERT_TRUE(file.has_value()) << file.error();
  std::byte buffer[4];

  ASSERT_EQ(file->read(buffer), 4u);
  EXPECT_EQ(text_of(buffer), "0123");
  ASSERT_EQ(file->read_at(10, buffer), 4u);
  EXPECT_EQ(text_of(buffer), "abcd");
  ASSERT_EQ(file->read(buffer), 4u);
  EXPECT_EQ(text_of(buffer), "4567");

  EXPECT_EQ(file->read_at(18, buffer), 2u);  // fewer bytes only at the end
  EXPECT_EQ(text_of(std::span(buffer, 2)), "ij");
  EXPECT_EQ(file->read_at(20, buffer), 0u);
  EXPECT_EQ(file->read_at(1000, buffer), 0u);
  ASSERT_EQ(file->read(buffer), 4u);
  EXPECT_EQ(text_of(buffer), "89ab");
}

TEST(File, CreateEmptiesAnExistingFile) {
  const TemporaryFolder folder;
  write_text(folder / "data", "a longer old content");
  {
    auto file = File::create(folder / "data");
    ASSERT_TRUE(file.has_value()) << file.error();
    ASSERT_TRUE(file->write_all(bytes_of("new")).has_value());
  }
  EXPECT_EQ(read_text(folder / "data"), "new");
}

TEST(File, KeepsWorkingAfterAMoveAndClosesOnce) {
  const TemporaryFolder folder;
  auto created = File::create(folder / "data");
  ASSERT_TRUE(created.has_value()) << created.error();
  File moved = std::move(*created);
  ASSERT_TRUE(moved.write_all(bytes_of("moved")).has_value());
  File assigned = std::move(moved);
  ASSERT_TRUE(assigned.close().has_value());
  EXPECT_EQ(read_text(folder / "data"), "moved");
}

TEST(File, FailsWithTheSystemsTextForAMissingFileOrAFolder) {
  const TemporaryFolder folder;
  const auto missing = File::open_for_reading(folder / "missing");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error(), error_text(2));
  const auto in_missing_folder = File::create(folder / "missing" / "file");
  ASSERT_FALSE(in_missing_folder.has_value());
  EXPECT_NE(in_missing_folder.error().find(" (os error "), std::string::npos);
  const auto over_folder = File::create(folder.path());
  ASSERT_FALSE(over_folder.has_value());
  EXPECT_NE(over_folder.error().find(" (os error "), std::string::npos);
}

TEST(ReadFile, GivesTheWholeFileOrTheSystemsText) {
  const TemporaryFolder folder;
  const std::string content = pattern();
  write_text(folder / "whole", content);
  EXPECT_EQ(read_file(folder / "whole", content.size()), content);
  EXPECT_EQ(read_file(folder / "whole", content.size() - 1).error(), error_text(too_large_error()));
  write_text(folder / "empty", "");
  EXPECT_EQ(read_file(folder / "empty", 0), "");
  EXPECT_EQ(read_file(folder / "missing", 1024).error(), error_text(2));
  EXPECT_TRUE(testing::is_system_text(read_file(folder.path(), 1024).error(),
                                      testing::SystemFailure::is_a_directory));
}

TEST(ReadFile, RefusesWhatIsNotARegularFileWithoutWaiting) {
  // A FIFO would wait for a writer, and /dev/zero never ends: both are refused at once.
  const TemporaryFolder folder;
  if (auto reason = testing::make_fifo(folder / "fifo")) GTEST_SKIP() << *reason;
  if (auto reason =
          testing::make_symbolic_link("/dev/zero", folder / "zero", testing::LinkTarget::file)) {
    GTEST_SKIP() << *reason;
  }
  for (const char* name : {"fifo", "zero"}) {
    EXPECT_EQ(read_file(folder / name, 1 << 20).error(), error_text(invalid_input_error())) << name;
    EXPECT_EQ(File::open_for_reading(folder / name).error(), error_text(invalid_input_error()))
        << name;
  }
}

TEST(RenameReplacing, ReplacesTheDestinationAndLeavesNoSource) {
  const TemporaryFolder folder;
  write_text(folder / "state.tmp", "new");
  write_text(folder / "state.json", "old");
  ASSERT_TRUE(rename_replacing(folder / "state.tmp", folder / "state.json").has_value());
  EXPECT_EQ(read_text(folder / "state.json"), "new");
  EXPECT_EQ(file_kind(folder / "state.tmp", Links::do_not_follow), FileKind::none);

  write_text(folder / "fresh.tmp", "fresh");
  ASSERT_TRUE(rename_replacing(folder / "fresh.tmp", folder / "fresh.json").has_value());
  EXPECT_EQ(read_text(folder / "fresh.json"), "fresh");
}

TEST(RenameReplacing, FailsWithTheSystemsTextWhenTheSourceIsMissing) {
  const TemporaryFolder folder;
  write_text(folder / "state.json", "kept");
  const auto renamed = rename_replacing(folder / "missing", folder / "state.json");
  ASSERT_FALSE(renamed.has_value());
  EXPECT_EQ(renamed.error(), error_text(2));
  EXPECT_EQ(read_text(folder / "state.json"), "kept");
}

TEST(RenameNew, MovesAFileOrAWholeFolderAndNeverReplacesWhatStandsThere) {
  const TemporaryFolder folder;
  write_text(folder / "new" / "A" / "L" / "a.dds", "paint");
  ASSERT_TRUE(platform::create_directories(folder / "Liveries" / "A").has_value());
  ASSERT_TRUE(rename_new(folder / "new" / "A" / "L", folder / "Liveries" / "A" / "L").has_value());
  EXPECT_EQ(read_text(folder / "Liveries" / "A" / "L" / "a.dds"), "paint");
  EXPECT_EQ(file_kind(folder / "new" / "A" / "L", Links::do_not_follow), FileKind::none);

  // A file, an empty folder or a full one at the destination stays as it is, and so does the
  // source.
  write_text(folder / "source" / "a.dds", "source");
  write_text(folder / "file", "file");
  write_text(folder / "full" / "kept.dds", "kept");
  ASSERT_TRUE(platform::create_directories(folder / "empty").has_value());
  for (const char* taken : {"file", "empty", "full"}) {
    SCOPED_TRACE(taken);
    const auto renamed = rename_new(folder / "source", folder / taken);
    ASSERT_FALSE(renamed.has_value());
    EXPECT_NE(renamed.error().find(" (os error "), std::string::npos) << renamed.error();
    EXPECT_EQ(read_text(folder / "source" / "a.dds"), "source");
  }
  EXPECT_EQ(read_text(folder / "file"), "file");
  EXPECT_EQ(file_kind(folder / "empty", Links::do_not_follow), FileKind::directory);
  EXPECT_EQ(read_text(folder / "full" / "kept.dds"), "kept");
  EXPECT_TRUE(is_system_text(rename_new(folder / "missing", folder / "there").error(),
                             testing::SystemFailure::not_found));
}

TEST(CreateHardLink, GivesTheSameFileASecondNameThatOutlivesTheFirst) {
  const TemporaryFolder folder;
  write_text(folder / "old" / "mine.dds", "the player's");
  ASSERT_TRUE(platform::create_directories(folder / "new").has_value());
  ASSERT_TRUE(platform::create_hard_link(folder / "old" / "mine.dds", folder / "new" / "mine.dds"));
  EXPECT_EQ(file_identity(folder / "new" / "mine.dds", Links::do_not_follow),
            file_identity(folder / "old" / "mine.dds", Links::do_not_follow));
  ASSERT_TRUE(remove_tree(folder / "old").has_value());
  EXPECT_EQ(read_text(folder / "new" / "mine.dds"), "the player's");

  write_text(folder / "taken", "taken");
  ASSERT_FALSE(
      platform::create_hard_link(folder / "new" / "mine.dds", folder / "taken").has_value());
  EXPECT_EQ(read_text(folder / "taken"), "taken");
}

TEST(CreateHardLink, NamesASymbolicLinkItselfOnPosixAndNeverItsTarget) {
  if (testing::on_windows()) GTEST_SKIP() << "Windows refuses a second name for a link";
  const TemporaryFolder folder;
  write_text(folder / "target.dds", "target");
  std::filesystem::create_symlink(folder / "target.dds", folder / "link.dds");
  ASSERT_TRUE(platform::create_hard_link(folder / "link.dds", folder / "second.dds").has_value());
  EXPECT_EQ(file_kind(folder / "second.dds", Links::do_not_follow), FileKind::link);
  EXPECT_NE(file_identity(folder / "second.dds", Links::do_not_follow),
            file_identity(folder / "target.dds", Links::do_not_follow));
}

TEST(FreeSpace, IsWhatTheVolumeHasLeftOrTheSystemsText) {
  const TemporaryFolder folder;
  const auto free = free_space(folder.path());
  ASSERT_TRUE(free.has_value()) << free.error();
  const auto space = std::filesystem::space(folder.path());
  // Others write on the same volume meanwhile: the two readings agree to within 1 GB.
  EXPECT_LT(std::max(*free, space.available) - std::min(*free, space.available), 1u << 30);
  EXPECT_GT(*free, 0u);
  EXPECT_TRUE(
      is_system_text(free_space(folder / "missing").error(), testing::SystemFailure::not_found));
}

TEST(CreateDirectories, MakesEveryMissingFolderAndAcceptsAnExistingOne) {
  const TemporaryFolder folder;
  const Path deep = folder / "Saved Games" / "DCS" / "Liveries";
  ASSERT_TRUE(platform::create_directories(deep).has_value());
  EXPECT_EQ(file_kind(deep, Links::follow), FileKind::directory);
  EXPECT_TRUE(platform::create_directories(deep).has_value());
  write_text(folder / "file", "x");
  const auto over_file = platform::create_directories(folder / "file" / "below");
  ASSERT_FALSE(over_file.has_value());
  EXPECT_NE(over_file.error().find(" (os error "), std::string::npos);
}

TEST(RemoveEmptyDirectory, RemovesOnlyAnEmptyFolder) {
  const TemporaryFolder folder;
  write_text(folder / "full" / "file", "x");
  ASSERT_TRUE(platform::create_directories(folder / "empty").has_value());
  ASSERT_TRUE(remove_empty_directory(folder / "empty").has_value());
  EXPECT_EQ(file_kind(folder / "empty", Links::do_not_follow), FileKind::none);
  ASSERT_FALSE(remove_empty_directory(folder / "full").has_value());
  EXPECT_EQ(read_text(folder / "full" / "file"), "x");
}

}  // namespace
}  // namespace ornaway::platform
