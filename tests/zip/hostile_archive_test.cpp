// Archives that are damaged, hostile or use what the reader refuses: each fails with its text,
// without reading past what it declares.

#include <gtest/gtest.h>

#include "support/archive_bytes.h"
#include "support/run_tool.h"
#include "support/temporary_folder.h"
#include "zip-writer/zip_writer.h"
#include "zip/archive.h"
#include "zip/read_entries.h"

namespace ornaway::zip {
namespace {

using testing::read_entries;
using testing::run_tool;
using testing::TemporaryFolder;
namespace writer = zip_writer;

// Gives a fixed text for an archive that reads whole, so a missing failure shows as a mismatch in
// the caller's EXPECT_EQ; a result that holds a value has no error to ask for.
std::string error_of(const std::filesystem::path& archive) {
  auto entries = read_entries(archive);
  return entries ? "no error" : entries.error();
}

// write_zip needs a path, which the helper passes to the lambda; the bytes come back in memory,
// where a case can cut or patch them before its test writes them out.
std::string zip_bytes(const std::vector<writer::Entry>& entries,
                      const writer::Options& options = {}) {
  return testing::bytes_of_written_file(
      [&](const std::filesystem::path& file) { writer::write_zip(file, entries, options); });
}

// Zip numbers are little-endian, so the lowest byte goes first: 0x10000 becomes 00 00 01 00. The
// four bytes from `offset` must already exist, as nothing is appended.
void put32(std::string& bytes, std::size_t offset, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[offset + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

struct BytesCase {
  const char* label;
  std::string bytes;
  std::string error;
};

class DamagedArchive : public ::testing::TestWithParam<BytesCase> {};

TEST_P(DamagedArchive, FailsWithItsText) {
  TemporaryFolder folder;
  testing::write_text(folder / "a.zip", GetParam().bytes);
  EXPECT_EQ(error_of(folder / "a.zip"), GetParam().error);
}

// Stands before the strings below because they are built from it during static initialization,
// which follows the order of declaration within a file.
const std::vector<writer::Entry> one_file = {{.name = "a.txt", .data = "hello"}};
const std::string damaged_central_directory = [] {
  std::string bytes = zip_bytes(one_file);
  // Counted from the end: 22 bytes of end record, 46 of fixed central header and 5 for the name
  // a.txt. Another name length, an extra field or an archive comment would shift the place.
  bytes[bytes.size() - 22 - 46 - 5] = 'X';  // the central header's signature
  return bytes;
}();
const std::string directory_past_the_end = [] {
  std::string bytes = zip_bytes(one_file);
  // Offset 16 of the end record holds the position where the central directory starts.
  put32(bytes, bytes.size() - 22 + 16, 0x7FFFFFFF);
  return bytes;
}();
const std::string too_many_entries = [] {
  std::string bytes = zip_bytes(one_file);
  // The two 16-bit counts are neighbours, so one write sets both. With at least 46 bytes for each
  // header, 65535 entries need 3014610 bytes, and this directory has 51.
  put32(bytes, bytes.size() - 22 + 8, 0xFFFFFFFF);  // 65535 entries on the disk and in all
  return bytes;
}();
const std::string zip64_record_outside = [] {
  std::string bytes = zip_bytes(one_file, {.zip64_end = true});
  // The 20-byte ZIP64 locator stands right before the end record, and its offset 8 holds the
  // position of the ZIP64 end record. Only the low half of that 64-bit number is replaced.
  put32(bytes, bytes.size() - 22 - 20 + 8, 0x7FFFFFF0);
  return bytes;
}();
const std::string local_header_past_directory = [] {
  std::string bytes = zip_bytes(one_file);
  // Offset 42 of the central header points to the entry's local header; 65536 is far past the end
  // of this small file.
  put32(bytes, bytes.size() - 22 - 46 - 5 + 42, 0x10000);
  return bytes;
}();

// In damaged_deflate64 the byte 07 has its three low bits set: a final block of the reserved type
// 3. In encryption_flag, bit 0 of the flags alone marks the entry as encrypted, whatever its
// method.
INSTANTIATE_TEST_SUITE_P(
    Cases, DamagedArchive,
    ::testing::Values(
        BytesCase{"not_a_zip", "This is a text file, not a pack.",
                  "invalid Zip archive: Could not find EOCD"},
        BytesCase{"empty_file", "", "invalid Zip archive: Could not find EOCD"},
        BytesCase{"cut_before_its_end_record", zip_bytes(one_file).substr(0, 60),
                  "invalid Zip archive: Could not find EOCD"},
        BytesCase{"several_disks", zip_bytes(one_file, {.disk_number = 1}),
                  "unsupported Zip archive: archives split over several disks are not supported"},
        BytesCase{"several_disks_zip64", zip_bytes(one_file, {.zip64_end = true, .disk_number = 2}),
                  "unsupported Zip archive: archives split over several disks are not supported"},
        BytesCase{"damaged_central_directory", damaged_central_directory,
                  "invalid Zip archive: damaged central directory"},
        BytesCase{"directory_past_the_end", directory_past_the_end,
                  "invalid Zip archive: central directory lies outside the file"},
        BytesCase{"too_many_entries", too_many_entries,
                  "invalid Zip archive: central directory is too small for its entry count"},
        BytesCase{"zip64_record_outside", zip64_record_outside,
                  "invalid Zip archive: ZIP64 end record lies outside the file"},
        BytesCase{"local_header_past_directory", local_header_past_directory,
                  "invalid Zip archive: Invalid local file header"},
        BytesCase{"bad_local_header_signature",
                  zip_bytes({{.name = "a.txt", .data = "hello", .local_signature = "PK\1\2"}}),
                  "invalid Zip archive: Invalid local file header"},
        BytesCase{"zip64_extra_missing",
                  [] {
                    std::string bytes = zip_bytes(one_file);
                    // Offset 24 is the uncompressed size. All ones mean that the real size is in a
                    // ZIP64 extra field, which this entry does not have.
                    put32(bytes, bytes.size() - 22 - 46 - 5 + 24, 0xFFFFFFFF);
                    return bytes;
                  }(),
                  "invalid Zip archive: damaged ZIP64 extra field"},
        BytesCase{"unknown_method", zip_bytes({{.name = "a", .method = 98, .compressed = "x"}}),
                  "unsupported Zip archive: Compression method not supported"},
        BytesCase{"encryption_flag", zip_bytes({{.name = "a", .data = "x", .flags = 1}}),
                  "unsupported Zip archive: Password required to decrypt file"},
        BytesCase{"aes_method", zip_bytes({{.name = "a", .method = 99, .compressed = "x"}}),
                  "unsupported Zip archive: Password required to decrypt file"},
        BytesCase{"stored_sizes_differ",
                  zip_bytes({{.name = "a", .data = "hello", .declared_size = 4}}),
                  "invalid Zip archive: stored entry's sizes differ"},
        BytesCase{
            "wrong_checksum",
            zip_bytes({{.name = "a", .data = "hello", .method = writer::deflate, .crc32 = 1234}}),
            "Invalid checksum"},
        BytesCase{
            "declared_larger_than_data",
            zip_bytes(
                {{.name = "a", .data = "hello", .method = writer::deflate, .declared_size = 6}}),
            "invalid Zip archive: entry data is shorter than its declared size"},
        BytesCase{"damaged_deflate64",
                  zip_bytes({{.name = "a", .method = 9, .compressed = "\x07\x00"}}),
                  "invalid Zip archive: damaged Deflate64 data"},
        BytesCase{"deflate64_distance_before_start",
                  // A fixed block whose first symbol is a match: length 3, distance 1.
                  zip_bytes({{.name = "a", .method = 9, .compressed = std::string("\x03\x02", 2)}}),
                  "invalid Zip archive: damaged Deflate64 data"}),
    [](const auto& info) { return info.param.label; });

TEST(HostileEntry, CutDeflate64DataFails) {
  TemporaryFolder folder;
  // The random tail hardly compresses, so the compressed size stays well above the 20000 taken off
  // below and the subtraction cannot wrap.
  testing::write_text(folder / "a.bin", std::string(300000, 'x') + testing::random_bytes(70000, 5));
  ASSERT_TRUE(run_tool(folder.path(), {"7zz", "a", "-tzip", "-mm=Deflate64", "d.zip", "a.bin"}));
  // Cutting the data short: the central directory's compressed size shrinks by 20000 bytes.
  std::string bytes = testing::read_text(folder / "d.zip");
  // The compressed size is 20 bytes into the central header. The local header is left alone, so
  // the expected failure depends on the reader going by the directory's size.
  const std::size_t compressed_size = bytes.find("PK\1\2") + 20;
  std::uint32_t size = 0;
  for (int i = 0; i < 4; ++i) {
    // Goes through unsigned char because a signed char holding 0x80 would widen to 0xFFFFFF80 and
    // spoil the higher bytes.
    size |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[compressed_size + i]))
            << (8 * i);
  }
  put32(bytes, compressed_size, size - 20000);
  testing::write_text(folder / "cut.zip", bytes);
  EXPECT_EQ(error_of(folder / "cut.zip"),
            "invalid Zip archive: compressed data ends before the end of its stream");
}

// Tries the refusals on headers that zip and 7zz write themselves, where the cases above set the
// flag or method by hand. Both programs must be installed, or the test fails at run_tool.
TEST(EncryptedEntry, WrittenByRealToolsIsNeverRead) {
  TemporaryFolder folder;
  std::string text;
  for (int i = 0; i < 500; ++i) text += "secret livery " + std::to_string(i) + "\n";
  testing::write_text(folder / "a.txt", text);
  ASSERT_TRUE(run_tool(folder.path(), {"zip", "-q", "-P", "password", "zipcrypto.zip", "a.txt"}));
  ASSERT_TRUE(run_tool(folder.path(),
                       {"7zz", "a", "-tzip", "-ppassword", "-mem=AES256", "aes.zip", "a.txt"}));
  // No password here: the entry is refused for its method alone, with a text of its own.
  ASSERT_TRUE(run_tool(folder.path(), {"7zz", "a", "-tzip", "-mm=PPMd", "ppmd.zip", "a.txt"}));
  EXPECT_EQ(error_of(folder / "zipcrypto.zip"),
            "unsupported Zip archive: Password required to decrypt file");
  EXPECT_EQ(error_of(folder / "aes.zip"),
            "unsupported Zip archive: Password required to decrypt file");
  EXPECT_EQ(error_of(folder / "ppmd.zip"),
            "unsupported Zip archive: Compression method not supported");
}

}  // namespace
}  // namespace ornaway::zip
