/*
 * Finds a ZIP archive's central directory by working backwards from the end of the file. The end
 * record is located first, then its fields are replaced by those of a ZIP64 end record if a
 * locator stands directly before it. The resulting offset, size and entry count are returned only
 * after they have been checked against where the end records start and against each other. Nothing
 * is kept between calls, and the directory's own headers are not read here.
 */
#include "zip/end_record.h"

#include <algorithm>
#include <array>
#include <vector>

#include "zip/little_endian.h"

namespace ornaway::zip {

namespace {

constexpr std::uint32_t end_signature = 0x06054b50;
constexpr std::uint32_t zip64_locator_signature = 0x07064b50;
constexpr std::uint32_t zip64_end_signature = 0x06064b50;
constexpr std::size_t end_size = 22;
constexpr std::size_t zip64_locator_size = 20;
constexpr std::size_t zip64_end_size = 56;
constexpr std::size_t max_comment_size = 0xFFFF;
constexpr std::size_t directory_header_size = 46;

// Reads exactly `buffer.size()` bytes at `offset`; false when the file ends first.
Result<bool> read_exactly(Source& source, std::uint64_t offset, std::span<std::byte> buffer) {
  auto count = source.read_at(offset, buffer);
  if (!count) return io_error(count.error());
  return *count == buffer.size();
}

// The offset of the end record: the last signature whose record and comment fit in the file.
Result<std::uint64_t> find_end_record(Source& source, std::uint64_t file_size) {
  if (file_size < end_size) return invalid("Could not find EOCD");
  // The comment length is a 16-bit field, so the last 22 + 65535 = 65557 bytes are enough to
  // search; a shorter file is read whole.
  const std::uint64_t tail_size = std::min<std::uint64_t>(file_size, end_size + max_comment_size);
  const std::uint64_t tail_offset = file_size - tail_size;
  std::vector<std::byte> tail(tail_size);
  auto complete = read_exactly(source, tail_offset, tail);
  if (!complete) return std::unexpected(complete.error());
  if (!*complete) return invalid("Could not find EOCD");
  // The decrement happens in the test, so the first position tried is `tail.size() - end_size` and
  // the last is 0. In a 22-byte file `at` starts at 1 and only 0 is tried.
  for (std::size_t at = tail.size() - end_size + 1; at-- > 0;) {
    if (read_u32(tail, at) != end_signature) continue;
    const std::size_t comment_size = read_u16(tail, at + 20);
    // Signature bytes inside a comment are passed over when the length read after them would run
    // beyond the file.
    if (at + end_size + comment_size <= tail.size()) return tail_offset + at;
  }
  return invalid("Could not find EOCD");
}

}  // namespace

Result<DirectoryLocation> locate_central_directory(Source& source) {
  auto end_offset = find_end_record(source, source.size());
  if (!end_offset) return std::unexpected(end_offset.error());
  std::array<std::byte, end_size> end;
  if (auto read = read_exactly(source, *end_offset, end); !read)
    return std::unexpected(read.error());
  if (read_u16(end, 4) != 0 || read_u16(end, 6) != 0 || read_u16(end, 8) != read_u16(end, 10)) {
    return split_over_disks();
  }
  DirectoryLocation location{read_u32(end, 16), read_u32(end, 12), read_u16(end, 10)};
  // The central directory must end where the end records begin.
  std::uint64_t directory_limit = *end_offset;

  // Without this test the subtraction below would wrap around for an end record in the first 20
  // bytes.
  if (*end_offset >= zip64_locator_size) {
    const std::uint64_t locator_offset = *end_offset - zip64_locator_size;
    std::array<std::byte, zip64_locator_size> locator;
    auto read = read_exactly(source, locator_offset, locator);
    if (!read) return std::unexpected(read.error());
    if (read_u32(locator, 0) == zip64_locator_signature) {
      if (read_u32(locator, 4) != 0 || read_u32(locator, 16) > 1) return split_over_disks();
      const std::uint64_t record_offset = read_u64(locator, 8);
      // The first comparison keeps the subtraction from wrapping. With the locator at 1000, the
      // record may start at 944 at the latest.
      if (record_offset > locator_offset || locator_offset - record_offset < zip64_end_size) {
        return invalid("ZIP64 end record lies outside the file");
      }
      std::array<std::byte, zip64_end_size> record;
      auto record_read = read_exactly(source, record_offset, record);
      if (!record_read) return std::unexpected(record_read.error());
      if (read_u32(record, 0) != zip64_end_signature) return invalid("damaged ZIP64 end record");
      if (read_u32(record, 16) != 0 || read_u32(record, 20) != 0 ||
          read_u64(record, 24) != read_u64(record, 32)) {
        return split_over_disks();
      }
      location = {read_u64(record, 48), read_u64(record, 40), read_u64(record, 32)};
      // The ZIP64 record comes before the locator, so the directory has to stop earlier.
      directory_limit = record_offset;
    }
  }

  // Subtracting instead of adding `offset + size` avoids overflow with 64-bit values taken from
  // the file.
  if (location.offset > directory_limit || location.size > directory_limit - location.offset) {
    return invalid("central directory lies outside the file");
  }
  // Division cannot overflow as a multiplication could: 100 bytes hold at most 2 headers, so a
  // count of 3 is refused.
  if (location.entry_count > location.size / directory_header_size) {
    return invalid("central directory is too small for its entry count");
  }
  return location;
}

}  // namespace ornaway::zip
