// Archives that our fixture writer makes in-process: read back whole, cut short, and declaring
// less than they hold. They need no other program, so the Windows build runs them too.

#include <gtest/gtest.h>

#include "support/run_tool.h"
#include "support/temporary_folder.h"
#include "zip-writer/zip_writer.h"
#include "zip/archive.h"
#include "zip/read_entries.h"

namespace ornaway::zip {
namespace {

using testing::livery_like_content;
using testing::read_entries;
using testing::TemporaryFolder;
namespace writer = zip_writer;

TEST(ArchiveWrittenByOurWriter, ReadsMethodsAndLayoutsThatNoToolWrites) {
  TemporaryFolder folder;
  const std::string content = livery_like_content();
  const std::vector<writer::Entry> entries = {
      {.name = "zstd.bin", .data = content, .method = writer::zstandard},
      {.name = "xz.bin", .data = content, .method = writer::xz},
      // LZMA without the end-of-stream marker ends at the size that the directory gives.
      {.name = "lzma.bin",
       .data = content,
       .method = writer::lzma,
       .compressed = writer::compress(writer::lzma, content, false)},
      {.name = "zip64.bin", .data = content, .method = writer::deflate, .zip64 = true},
      {.name = "descriptor.bin",
       .data = content,
       .method = writer::bzip2,
       .zip64 = true,
       .data_descriptor = true},
      {.name = "empty.txt", .data = "", .method = writer::deflate},
  };
  writer::write_zip(folder / "pack.zip", entries, {.zip64_end = true, .comment = "PK\5\6 x"});

  auto read = read_entries(folder / "pack.zip");
  ASSERT_TRUE(read) << read.error();
  ASSERT_EQ(read->size(), entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    EXPECT_EQ((*read)[i].name, entries[i].name);
    EXPECT_EQ((*read)[i].method, entries[i].method);
    EXPECT_TRUE((*read)[i].content == entries[i].data) << entries[i].name;
  }
}

// Each method's data cut in half, and each one declaring a size far below what it holds: the
// second is the zip bomb, which must stop at the declared size instead of filling the disk.
class HostileEntry : public ::testing::TestWithParam<std::uint16_t> {};

TEST_P(HostileEntry, CutDataFailsAndNeverRaisesItsDeclaredSize) {
  TemporaryFolder folder;
  const std::string content = std::string(1 << 20, 'a') + testing::random_bytes(5000, 3);
  const std::string compressed = writer::compress(GetParam(), content);
  writer::write_zip(folder / "cut.zip",
                    {{.name = "a",
                      .data = content,
                      .method = GetParam(),
                      .compressed = compressed.substr(0, compressed.size() / 2)}});
  auto cut = read_entries(folder / "cut.zip");
  const std::string cut_error = cut ? "no error" : cut.error();
  EXPECT_TRUE(cut_error.starts_with("invalid Zip archive: ")) << cut_error;

  writer::write_zip(folder / "bomb.zip",
                    {{.name = "a", .data = content, .method = GetParam(), .declared_size = 1000}});
  auto file = platform::File::open_for_reading(folder / "bomb.zip");
  ASSERT_TRUE(file);
  auto archive = Archive::open(std::move(*file));
  ASSERT_TRUE(archive) << archive.error();
  auto entry = archive->entry(0);
  ASSERT_TRUE(entry) << entry.error();
  std::size_t total = 0;
  std::string error;
  std::byte buffer[65536];
  while (true) {
    auto count = entry->read(buffer);
    if (!count) {
      error = count.error();
      break;
    }
    if (*count == 0) break;
    total += *count;
  }
  EXPECT_LE(total, 1000u);
  // liblzma stops by itself at the declared size and finds no end marker there.
  EXPECT_EQ(error, GetParam() == writer::lzma
                       ? "invalid Zip archive: damaged LZMA data"
                       : "invalid Zip archive: entry data is longer than its declared size");
}

INSTANTIATE_TEST_SUITE_P(EveryCompressingMethod, HostileEntry,
                         ::testing::Values(writer::deflate, writer::bzip2, writer::lzma,
                                           writer::zstandard, writer::xz),
                         [](const auto& info) { return std::to_string(info.param); });

}  // namespace
}  // namespace ornaway::zip
