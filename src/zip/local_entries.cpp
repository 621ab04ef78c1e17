/*
 * Turns an archive's leading bytes into entries by parsing one local header at a time and stepping
 * over the data behind it. ready() compares the arrived byte count with the end of the next
 * header's name and extra field; open_next() then parses them and hands out an Entry over the data
 * range, whose bytes may still be arriving. Both work from m_next, which advances only past an
 * accepted header, and m_ended, which open_next() sets on entry and clears again only on success.
 */
#include "zip/local_entries.h"

#include <array>
#include <vector>

#include "zip/entry_name.h"
#include "zip/little_endian.h"

namespace ornaway::zip {

namespace {

constexpr std::uint32_t local_header_signature = 0x04034b50;
constexpr std::size_t header_size = 30;
constexpr std::uint16_t zip64_extra_id = 0x0001;
constexpr std::uint32_t saturated32 = 0xFFFFFFFF;
constexpr std::uint16_t data_descriptor_flag = 1u << 3;
constexpr std::uint16_t aes_method = 99;

// Reads exactly `buffer.size()` bytes at `offset`; false when they cannot all be read.
bool read_exactly(Source& source, std::uint64_t offset, std::span<std::byte> buffer) {
  auto count = source.read_at(offset, buffer);
  return count && *count == buffer.size();
}

// The sizes of the ZIP64 extra field, which a local header must give both of when it gives one.
bool apply_zip64_sizes(EntryRecord& record, std::span<const std::byte> extra) {
  // Each block is a 2-byte id, a 2-byte size and that many bytes: one of size 5 is skipped by
  // moving on 9.
  while (extra.size() >= 4) {
    const std::uint16_t id = read_u16(extra, 0);
    const std::size_t size = read_u16(extra, 2);
    if (size > extra.size() - 4) return false;
    if (id == zip64_extra_id) {
      // The uncompressed size comes first, then the compressed one, 8 bytes each; both replace the
      // header's values even if just one was saturated.
      if (size < 16) return false;
      record.uncompressed_size = read_u64(extra, 4);
      record.compressed_size = read_u64(extra, 12);
      return true;
    }
    extra = extra.subspan(4 + size);
  }
  return false;
}

}  // namespace

LocalEntries::LocalEntries(Source& source, std::function<std::uint64_t()> arrived)
    : m_source(source), m_arrived(std::move(arrived)) {}

bool LocalEntries::ready() const {
  if (m_ended) return true;
  const std::uint64_t arrived = m_arrived();
  if (arrived < m_next + header_size) return false;
  std::array<std::byte, header_size> header;
  if (!read_exactly(m_source, m_next, header)) return true;  // open_next ends the walk
  // A 9-byte name and a 20-byte extra field need 30 + 9 + 20 = 59 bytes from m_next on.
  return arrived >= m_next + header_size + read_u16(header, 26) + read_u16(header, 28);
}

std::optional<Result<Entry>> LocalEntries::open_next() {
  if (m_ended) return std::nullopt;
  m_ended = true;  // until this entry proves sound
  std::array<std::byte, header_size> header;
  if (!read_exactly(m_source, m_next, header) || read_u32(header, 0) != local_header_signature) {
    return std::nullopt;
  }
  EntryRecord record;
  record.flags = read_u16(header, 6);
  record.method = read_u16(header, 8);
  record.crc32 = read_u32(header, 14);
  record.compressed_size = read_u32(header, 18);
  record.uncompressed_size = read_u32(header, 22);
  record.local_header_offset = m_next;
  const std::size_t name_size = read_u16(header, 26);
  const std::size_t extra_size = read_u16(header, 28);
  // With the descriptor flag set, this header cannot tell where the data ends, so m_next could not
  // be advanced.
  if ((record.flags & (data_descriptor_flag | flags::encrypted | flags::strong_encryption)) != 0 ||
      record.method == aes_method || !is_supported_method(record.method)) {
    return std::nullopt;
  }
  std::vector<std::byte> variable(name_size + extra_size);
  if (!read_exactly(m_source, m_next + header_size, variable)) return std::nullopt;
  if (record.compressed_size == saturated32 || record.uncompressed_size == saturated32) {
    if (!apply_zip64_sizes(record, std::span(variable).subspan(name_size))) return std::nullopt;
  }
  const auto method = static_cast<Method>(record.method);
  // Stored bytes are the content itself, so the sizes must agree; tested once any ZIP64 sizes are
  // in place.
  if (method == Method::stored && record.compressed_size != record.uncompressed_size) {
    return std::nullopt;
  }
  const std::uint64_t data_offset = m_next + header_size + name_size + extra_size;
  // Subtracting avoids the wrap that testing the sum would allow, and keeps the addition to m_next
  // below in range.
  if (record.compressed_size > UINT64_MAX - data_offset) return std::nullopt;
  record.name = decode_entry_name(
      std::string_view(reinterpret_cast<const char*>(variable.data()), name_size),
      (record.flags & flags::utf8_name) != 0 ? NameEncoding::utf8 : NameEncoding::code_page_437);

  m_next = data_offset + record.compressed_size;
  m_ended = false;
  m_opened.push_back(record);
  return Entry(record.name, method, record.uncompressed_size, record.crc32,
               CompressedInput(m_source, data_offset, record.compressed_size));
}

}  // namespace ornaway::zip
