// The reader over a source that is not a file: the archive's bytes in memory, with one damaged
// byte whose reads fail, as a store of fetched ranges may.

#include "zip/source.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "support/run_tool.h"
#include "support/temporary_folder.h"
#include "zip-writer/zip_writer.h"
#include "zip/archive.h"

namespace ornaway::zip {
namespace {

namespace writer = zip_writer;

class BytesSource final : public Source {
 public:
  // Passing UINT64_MAX as the damaged offset gives a source whose reads all succeed: no 64-bit end
  // of a range can lie above it, so the test in read_at cannot match.
  BytesSource(std::string bytes, std::uint64_t damaged)
      : m_bytes(std::move(bytes)), m_damaged(damaged) {}

  std::uint64_t size() const override { return m_bytes.size(); }
  Result<std::size_t> read_at(std::uint64_t offset, std::span<std::byte> buffer) override {
    // The range is half open. With byte 100 damaged, a read of 10 bytes at 90 ends at 99 and
    // succeeds, while one of 11 bytes fails as a whole and delivers nothing.
    if (offset <= m_damaged && m_damaged < offset + buffer.size()) {
      return std::unexpected(std::string("the store is gone"));
    }
    // A read that crosses the end is cut to what is left, and one that starts at or past the end
    // gives 0. The offset is compared first because size() - offset is unsigned and would wrap to
    // a huge count.
    const std::size_t count =
        offset >= m_bytes.size()
            ? 0
            : static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), size() - offset));
    std::memcpy(buffer.data(), m_bytes.data() + offset, count);
    return count;
  }

 private:
  std::string m_bytes;
  std::uint64_t m_damaged;
};

struct Written {
  std::string bytes;
  std::uint64_t second_data_offset;  // somewhere inside the second entry's data
  std::uint64_t directory_offset;
};

// The second entry is stored, not compressed, so its 614,400 bytes lie in the archive as they are
// and an offset into them is easy to choose.
Written two_entry_archive() {
  testing::TemporaryFolder folder;
  const std::string big = testing::random_bytes(600 * 1024, 3);
  writer::write_zip(folder / "pack.zip",
                    {{.name = "A/L/first.dds", .data = "first", .method = writer::deflate},
                     {.name = "A/L/second.dds", .data = big, .method = writer::stored}});
  Written written{testing::read_text(folder / "pack.zip"), 0, 0};
  // The first match is the name in the entry's local header, just before its data, so 100,000
  // bytes further on is well inside the 614,400.
  written.second_data_offset = written.bytes.find("A/L/second.dds") + 100'000;
  written.directory_offset = written.bytes.find("PK\1\2");
  return written;
}

// What each entry's whole read gives: its content or its failure.
std::vector<std::string> read_all(Archive& archive) {
  std::vector<std::string> results;
  for (std::size_t index = 0; index < archive.entry_count(); ++index) {
    auto entry = archive.entry(index);
    if (!entry) {
      results.push_back(entry.error());
      continue;
    }
    std::string content;
    std::byte buffer[65536];
    while (true) {
      auto count = entry->read(buffer);
      if (!count) {
        // The error replaces the chunks read so far, so a failing entry shows its failure and no
        // partial content.
        content = count.error();
        break;
      }
      if (*count == 0) break;
      content.append(reinterpret_cast<const char*>(buffer), *count);
    }
    // Long content is reduced to its length, such as "<614400 bytes>", while the short error texts
    // expected here pass unchanged.
    results.push_back(content.size() > 100 ? "<" + std::to_string(content.size()) + " bytes>"
                                           : content);
  }
  return results;
}

TEST(Source, AnArchiveInMemoryReadsAsFromAFileAndItsFailuresAreInputErrors) {
  const Written written = two_entry_archive();
  {
    auto archive = Archive::open(std::make_unique<BytesSource>(written.bytes, UINT64_MAX));
    ASSERT_TRUE(archive) << archive.error();
    EXPECT_EQ(read_all(*archive),
              (std::vector<std::string>{"first", "<" + std::to_string(600 * 1024) + " bytes>"}));
  }
  {
    // Damaged inside the second entry's data: the first reads whole, the second fails.
    auto archive =
        Archive::open(std::make_unique<BytesSource>(written.bytes, written.second_data_offset));
    ASSERT_TRUE(archive) << archive.error();
    EXPECT_EQ(read_all(*archive),
              (std::vector<std::string>{"first", "i/o error: the store is gone"}));
  }
  // The second offset falls in the end of central directory record, which takes at least the last
  // 22 bytes. Opening needs both places, so it fails before an entry is asked for.
  for (const std::uint64_t damaged : {written.directory_offset, written.bytes.size() - 10}) {
    auto archive = Archive::open(std::make_unique<BytesSource>(written.bytes, damaged));
    ASSERT_FALSE(archive);
    EXPECT_EQ(archive.error(), "i/o error: the store is gone");
  }
}

}  // namespace
}  // namespace ornaway::zip
