#include "zip/central_directory.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "zip/entry_name.h"
#include "zip/little_endian.h"

namespace ornaway::zip {

namespace {

constexpr std::uint32_t header_signature = 0x02014b50;
constexpr std::size_t header_size = 46;
constexpr std::uint16_t zip64_extra_id = 0x0001;
constexpr std::uint32_t saturated32 = 0xFFFFFFFF;
constexpr std::uint16_t saturated16 = 0xFFFF;

std::unexpected<std::string> damaged() { return invalid("damaged central directory"); }

// Reads a byte range of the file front to back through a buffer of a fixed size.
class SequentialReader {
 public:
  SequentialReader(Source& source, std::uint64_t offset, std::uint64_t size)
      : m_source(source), m_offset(offset), m_left(size) {}

  // The next `count` bytes, valid until the next call; empty when the range ends first.
  Result<std::span<const std::byte>> take(std::size_t count) {
    if (m_end - m_begin < count) {
      if (count > m_left + (m_end - m_begin)) return std::span<const std::byte>();
      if (m_begin > 0) {
        std::memmove(m_buffer.data(), m_buffer.data() + m_begin, m_end - m_begin);
        m_end -= m_begin;
        m_begin = 0;
      }
      const std::size_t wanted = static_cast<std::size_t>(
          std::min<std::uint64_t>(m_left, std::max<std::size_t>(count, buffer_size) - m_end));
      if (m_buffer.size() < m_end + wanted) m_buffer.resize(m_end + wanted);
      auto read = m_source.read_at(m_offset, std::span(m_buffer).subspan(m_end, wanted));
      if (!read) return io_error(read.error());
      if (*read != wanted) return invalid("archive file ends inside the central directory");
      m_offset += wanted;
      m_left -= wanted;
      m_end += wanted;
    }
    const std::span<const std::byte> bytes(m_buffer.data() + m_begin, count);
    m_begin += count;
    return bytes;
  }

 private:
  static constexpr std::size_t buffer_size = 64 * 1024;
  Source& m_source;
  std::uint64_t m_offset;
  std::uint64_t m_left;
  std::vector<std::byte> m_buffer;
  std::size_t m_begin = 0;
  std::size_t m_end = 0;
};

// Replaces the saturated 32-bit sizes and offset with the values of the ZIP64 extra field,
// which holds exactly those, in this order.
Result<void> apply_zip64_extra(EntryRecord& record, std::span<const std::byte> extra,
                               bool disk_saturated) {
  // Each field is a 2-byte id, a 2-byte size and its data. Fields with other ids are stepped over,
  // and 1 to 3 trailing bytes are ignored.
  while (extra.size() >= 4) {
    const std::uint16_t id = read_u16(extra, 0);
    const std::size_t size = read_u16(extra, 2);
    if (size > extra.size() - 4) return invalid("damaged extra field");
    if (id == zip64_extra_id) {
      std::span<const std::byte> fields = extra.subspan(4, size);
      const auto replace = [&](std::uint64_t& value) -> bool {
        // A value that is not saturated takes nothing from the field. If the uncompressed size and
        // the offset are saturated but the compressed size is not, bytes 0 to 7 give the size and
        // bytes 8 to 15 the offset.
        if (value != saturated32) return true;
        if (fields.size() < 8) return false;
        value = read_u64(fields, 0);
        fields = fields.subspan(8);
        return true;
      };
      if (!replace(record.uncompressed_size) || !replace(record.compressed_size) ||
          !replace(record.local_header_offset)) {
        return invalid("damaged ZIP64 extra field");
      }
      if (disk_saturated && (fields.size() < 4 || read_u32(fields, 0) != 0)) {
        return split_over_disks();
      }
      return {};
    }
    extra = extra.subspan(4 + size);
  }
  // Reached only when no ZIP64 field was found, so a saturated value here has no replacement.
  if (record.uncompressed_size == saturated32 || record.compressed_size == saturated32 ||
      record.local_header_offset == saturated32) {
    return invalid("damaged ZIP64 extra field");
  }
  if (disk_saturated) return split_over_disks();
  return {};
}

}  // namespace

Result<std::vector<EntryRecord>> read_central_directory(Source& source,
                                                        const DirectoryLocation& location) {
  SequentialReader reader(source, location.offset, location.size);
  std::vector<EntryRecord> records;
  // The count was checked against the directory's size, which the file holds.
  records.reserve(location.entry_count);
  for (std::uint64_t i = 0; i < location.entry_count; ++i) {
    auto header = reader.take(header_size);
    if (!header) return std::unexpected(header.error());
    if (header->empty() || read_u32(*header, 0) != header_signature) return damaged();
    EntryRecord record;
    record.flags = read_u16(*header, 8);
    record.method = read_u16(*header, 10);
    record.crc32 = read_u32(*header, 16);
    record.compressed_size = read_u32(*header, 20);
    record.uncompressed_size = read_u32(*header, 24);
    const std::size_t name_size = read_u16(*header, 28);
    const std::size_t extra_size = read_u16(*header, 30);
    const std::size_t comment_size = read_u16(*header, 32);
    const std::uint16_t disk = read_u16(*header, 34);
    record.local_header_offset = read_u32(*header, 42);
    if (disk != 0 && disk != saturated16) {
      return split_over_disks();
    }

    auto variable = reader.take(name_size + extra_size + comment_size);
    if (!variable) return std::unexpected(variable.error());
    if (variable->size() != name_size + extra_size + comment_size) return damaged();
    const std::string_view name(reinterpret_cast<const char*>(variable->data()), name_size);
    record.name = decode_entry_name(name, (record.flags & flags::utf8_name) != 0
                                              ? NameEncoding::utf8
                                              : NameEncoding::code_page_437);
    auto applied =
        apply_zip64_extra(record, variable->subspan(name_size, extra_size), disk == saturated16);
    if (!applied) return std::unexpected(applied.error());
    records.push_back(std::move(record));
  }
  return records;
}

}  // namespace ornaway::zip
