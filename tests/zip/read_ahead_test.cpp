// Entries decoded ahead on worker threads and handed out in archive order.

#include "zip/read_ahead.h"

#include <gtest/gtest.h>

#include "support/run_tool.h"
#include "support/temporary_folder.h"
#include "zip-writer/zip_writer.h"

namespace ornaway::zip {
namespace {

using testing::TemporaryFolder;
namespace writer = zip_writer;

// The rest of the current entry, up to `limit` bytes, or its failure.
Result<std::string> read_rest(ReadAhead& entries, std::size_t limit = std::string::npos) {
  std::string content;
  // The limit is checked only between blocks and a block is never cut, so the result can be longer
  // than the limit: a limit of 1 takes the first non-empty block whole. An empty block marks the
  // end of the entry.
  while (content.size() < limit) {
    auto bytes = entries.read();
    if (!bytes) return std::unexpected(bytes.error());
    if (bytes->empty()) break;
    content.append(reinterpret_cast<const char*>(bytes->data()), bytes->size());
  }
  return content;
}

Result<Archive> open(const std::filesystem::path& file) {
  auto opened = platform::File::open_for_reading(file);
  if (!opened) return std::unexpected(opened.error());
  return Archive::open(std::move(*opened));
}

// More entries than are decoded ahead, of every method, some larger than what one entry may
// queue, so that the workers wait for the reader and resume.
std::vector<writer::Entry> many_entries() {
  const std::uint16_t methods[] = {writer::deflate, writer::stored, writer::bzip2,
                                   writer::lzma,    writer::xz,     writer::zstandard};
  std::vector<writer::Entry> entries;
  // Folders follow indexes 0, 5, 10 and 15, so the list has 22 entries and positions drift from
  // file numbers: A/1.dds is at position 2 and A/17.dds at 21.
  for (int index = 0; index < 18; ++index) {
    std::string data = testing::random_bytes(1000 + index * 3001, index) +
                       std::string(index * 5000, static_cast<char>(index));
    // Indexes 1, 7 and 13 get 9 MiB more. They fall on the stored method, so they are as large in
    // the archive as when read.
    if (index % 6 == 1) data += testing::random_bytes(9 * 1024 * 1024, index);
    entries.push_back({.name = "A/" + std::to_string(index) + ".dds",
                       .data = data,
                       .method = methods[index % 6]});
    if (index % 5 == 0) entries.push_back({.name = "A/folder" + std::to_string(index) + "/"});
  }
  return entries;
}

TEST(ReadAhead, GivesEveryEntryInOrderWhetherReadWholeOrLeftPartway) {
  TemporaryFolder folder;
  const auto entries = many_entries();
  writer::write_zip(folder / "pack.zip", entries);
  for (const bool leave_some_partway : {false, true}) {
    auto archive = open(folder / "pack.zip");
    ASSERT_TRUE(archive) << archive.error();
    // Declared after the archive it reads from, so it is destroyed first.
    ReadAhead ahead(*archive, 2);
    for (std::size_t index = 0; index < entries.size(); ++index) {
      ASSERT_TRUE(ahead.has_next());
      auto heading = ahead.next();
      ASSERT_TRUE(heading) << heading.error();
      EXPECT_EQ(heading->name, entries[index].name);
      EXPECT_EQ(heading->is_directory, entries[index].name.ends_with('/'));
      if (heading->is_directory) continue;
      // On the second pass every third position is left after its first block. Position 9 is
      // A/7.dds with its extra 9 MiB, so next() has to get past a large unread remainder and still
      // give the right entry.
      if (leave_some_partway && index % 3 == 0) {
        auto start = read_rest(ahead, 1);
        ASSERT_TRUE(start) << start.error();
        EXPECT_TRUE(entries[index].data.starts_with(*start));
        continue;
      }
      auto content = read_rest(ahead);
      ASSERT_TRUE(content) << content.error();
      EXPECT_TRUE(*content == entries[index].data) << entries[index].name;
    }
    EXPECT_FALSE(ahead.has_next());
  }
}

TEST(ReadAhead, GivesAChosenSelectionOfEntriesInTheOrderChosen) {
  TemporaryFolder folder;
  const auto entries = many_entries();
  writer::write_zip(folder / "pack.zip", entries);
  auto archive = open(folder / "pack.zip");
  ASSERT_TRUE(archive) << archive.error();
  // Position 7 is a folder, which reads as empty; 2 is a 9 MiB entry asked for twice in a row, and
  // must be given in full both times. Then come the last entry and the first, so the order goes
  // backwards too.
  const std::vector<std::size_t> chosen = {7, 2, 2, entries.size() - 1, 0};
  ReadAhead ahead(*archive, 2, chosen);
  for (const std::size_t index : chosen) {
    auto heading = ahead.next();
    ASSERT_TRUE(heading) << heading.error();
    EXPECT_EQ(heading->name, entries[index].name);
    auto content = read_rest(ahead);
    ASSERT_TRUE(content) << content.error();
    EXPECT_TRUE(*content == entries[index].data) << entries[index].name;
  }
  EXPECT_FALSE(ahead.has_next());
}

TEST(ReadAhead, GivesAFailureAtItsEntryAfterTheBytesBeforeItAndGoesOn) {
  TemporaryFolder folder;
  const std::string big = testing::random_bytes(3 * 1024 * 1024, 5);
  writer::write_zip(folder / "pack.zip",
                    {{.name = "good.dds", .data = "first", .method = writer::deflate},
                     {.name = "crc.dds", .data = big, .method = writer::deflate, .crc32 = 42},
                     {.name = "header.dds", .data = "x", .local_signature = "PK\7\7"},
                     {.name = "after.dds", .data = big, .method = writer::zstandard}});
  auto archive = open(folder / "pack.zip");
  ASSERT_TRUE(archive) << archive.error();
  ReadAhead ahead(*archive, 2);

  ASSERT_TRUE(ahead.next());
  EXPECT_EQ(read_rest(ahead), "first");

  ASSERT_TRUE(ahead.next());
  std::string before_failure;
  // Kept outside the loop so that afterwards an error can be told from an empty block, which would
  // mean a normal end.
  Result<std::span<const std::byte>> bytes;
  while ((bytes = ahead.read()) && !bytes->empty()) {
    before_failure.append(reinterpret_cast<const char*>(bytes->data()), bytes->size());
  }
  ASSERT_FALSE(bytes);
  EXPECT_EQ(bytes.error(), "Invalid checksum");
  // The checksum can be judged only after the last byte, so all 3 MiB arrive before the error.
  // Comparing inside EXPECT_TRUE keeps a mismatch from printing both strings.
  EXPECT_TRUE(before_failure == big);

  // A bad local header fails in next() itself, so there is nothing to read for this entry, and the
  // following next() moves on to the one after it.
  auto header = ahead.next();
  ASSERT_FALSE(header);
  EXPECT_EQ(header.error(), "invalid Zip archive: Invalid local file header");

  ASSERT_TRUE(ahead.next());
  auto after = read_rest(ahead);
  ASSERT_TRUE(after) << after.error();
  EXPECT_TRUE(*after == big);
}

TEST(ReadAhead, StopsItsWorkersWhenLeftBeforeTheEnd) {
  TemporaryFolder folder;
  const auto entries = many_entries();
  writer::write_zip(folder / "pack.zip", entries);
  auto archive = open(folder / "pack.zip");
  ASSERT_TRUE(archive) << archive.error();
  {
    // The inner block ends this object's life with 20 of the 22 entries never asked for. If its
    // workers did not stop, the test could hang at the closing brace rather than fail an
    // expectation.
    ReadAhead ahead(*archive, 2);
    ASSERT_TRUE(ahead.next());
    ASSERT_TRUE(ahead.next());
    // Entry 1 is larger than one entry may queue: its worker is waiting for room.
    ASSERT_TRUE(read_rest(ahead, 1));
  }
  // The archive is still usable by itself once the workers are gone.
  auto entry = archive->entry(0);
  ASSERT_TRUE(entry) << entry.error();
}

}  // namespace
}  // namespace ornaway::zip
