// Entries read from their local headers, as a download delivers them, against what the central
// directory says of the same archive.

#include "zip/local_entries.h"

#include <gtest/gtest.h>

#include "support/run_tool.h"
#include "support/temporary_folder.h"
#include "zip-writer/zip_writer.h"

namespace ornaway::zip {
namespace {

namespace writer = zip_writer;

// Archives are built with the writer, then read twice: once front to back through local headers
// and once through the central directory. The walk function does both passes over the same file
// and returns the records and contents found, so the tests only compare. One test demands equal
// records and full contents for six compression methods and a folder. The other puts an entry the
// local pass has to stop at in third place and demands exactly the two before it.
struct Walk {
  std::vector<EntryRecord> local;
  std::vector<std::string> contents;
  std::vector<EntryRecord> central;
};

Walk walk(const std::filesystem::path& file) {
  Walk result;
  auto opened = platform::File::open_for_reading(file);
  EXPECT_TRUE(opened);
  auto source = FileSource::open(std::move(*opened));
  EXPECT_TRUE(source);
  LocalEntries local(*source, [&] { return source->size(); });
  // Two tests are needed: an empty outer value is the normal end of the walk, while an inner
  // failure is reported and ends it early. Stopping at an unsuitable entry must therefore come as
  // the end, not as an error.
  while (auto entry = local.open_next()) {
    EXPECT_TRUE(*entry) << entry->error();
    if (!*entry) break;
    std::string content;
    std::byte buffer[4096];
    for (auto count = (*entry)->read(buffer); count && *count > 0; count = (*entry)->read(buffer)) {
      content.append(reinterpret_cast<const char*>(buffer), *count);
    }
    result.contents.push_back(std::move(content));
  }
  result.local = local.opened();
  auto again = platform::File::open_for_reading(file);
  auto archive = Archive::open(std::move(*again));
  EXPECT_TRUE(archive) << archive.error();
  // EXPECT_TRUE does not leave the function, so the loop itself checks the archive; one that
  // failed to open leaves the central list empty.
  for (std::size_t index = 0; archive && index < archive->entry_count(); ++index) {
    result.central.push_back(archive->record(index));
  }
  return result;
}

void expect_same(const EntryRecord& local, const EntryRecord& central) {
  EXPECT_EQ(local.name, central.name);
  EXPECT_EQ(local.method, central.method);
  EXPECT_EQ(local.crc32, central.crc32);
  EXPECT_EQ(local.compressed_size, central.compressed_size);
  EXPECT_EQ(local.uncompressed_size, central.uncompressed_size);
  EXPECT_EQ(local.local_header_offset, central.local_header_offset);
}

TEST(LocalEntries, ReadEveryEntryAsTheDirectoryDescribesItUpToTheDirectory) {
  testing::TemporaryFolder folder;
  std::vector<writer::Entry> entries;
  const std::uint16_t methods[] = {writer::stored, writer::deflate,   writer::bzip2,
                                   writer::lzma,   writer::zstandard, writer::xz};
  // Index 5 gives 9995 random bytes and 20000 times 'x', 29995 in all, so its content takes
  // several 4096-byte reads. Sizes this small need no Zip64 fields, so odd indexes ask for them
  // explicitly: deflate, lzma and xz. Flag bit 11 marks the name as UTF-8, which its two-byte last
  // letter needs.
  for (int index = 0; index < 6; ++index) {
    entries.push_back(
        {.name = "A/L/" + std::to_string(index) + "\xC3\xA9.dds",
         .data = testing::random_bytes(5000 + index * 999, index) + std::string(20000, 'x'),
         .method = methods[index],
         .flags = 1 << 11,
         .zip64 = index % 2 == 1});
  }
  entries.push_back({.name = "A/L/folder/"});
  writer::write_zip(folder / "pack.zip", entries, {.zip64_end = true});
  const Walk result = walk(folder / "pack.zip");
  // These sizes must match before the loop, which indexes the lists in step.
  ASSERT_EQ(result.local.size(), entries.size());
  ASSERT_EQ(result.central.size(), entries.size());
  for (std::size_t index = 0; index < entries.size(); ++index) {
    SCOPED_TRACE(entries[index].name);
    expect_same(result.local[index], result.central[index]);
    EXPECT_TRUE(result.contents[index] == entries[index].data);
  }
}

TEST(LocalEntries, EndAtAnEntryTheyCannotTakeOnTheirOwn) {
  struct Case {
    const char* label;
    writer::Entry third;
  };
  const std::vector<Case> cases = {
      {"sizes in a data descriptor", {.name = "A/L/c", .data = "ccc", .data_descriptor = true}},
      {"encrypted", {.name = "A/L/c", .data = "ccc", .flags = 1}},
      {"a method this reader lacks", {.name = "A/L/c", .method = 1, .compressed = "c"}},
      {"no local header", {.name = "A/L/c", .data = "ccc", .local_signature = "PK\7\7"}},
  };
  for (const Case& example : cases) {
    SCOPED_TRACE(example.label);
    testing::TemporaryFolder folder;
    writer::write_zip(folder / "pack.zip", {{.name = "A/L/a", .data = "aaa"},
                                            {.name = "A/L/b", .data = "bbb"},
                                            example.third,
                                            {.name = "A/L/d", .data = "ddd"}});
    const Walk result = walk(folder / "pack.zip");
    // The fourth entry is sound, yet "ddd" must not appear: the walk ends at the third and does
    // not search for a later header.
    EXPECT_EQ(result.contents, (std::vector<std::string>{"aaa", "bbb"}));
  }
}

}  // namespace
}  // namespace ornaway::zip
