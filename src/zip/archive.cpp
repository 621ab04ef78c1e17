#include "zip/archive.h"

#include <array>
#include <limits>

#include "zip/crc32.h"
#include "zip/little_endian.h"

namespace ornaway::zip {

namespace {

constexpr std::uint32_t local_header_signature = 0x04034b50;
constexpr std::size_t local_header_size = 30;
constexpr std::uint16_t aes_method = 99;

}  // namespace

bool Entry::is_directory() const {
  return !m_name.empty() && (m_name.back() == '/' || m_name.back() == '\\');
}

Result<std::size_t> Entry::read(std::span<std::byte> buffer) {
  if (m_finished) return 0;
  if (!m_decoder) {
    // The input is moved into the factory below, so a failed attempt cannot be repeated: the error
    // text is kept and later reads return it again.
    if (!m_input) return std::unexpected(m_decoder_error);
    auto decoder = make_decoder(m_method, std::move(*m_input), m_size);
    m_input.reset();
    if (!decoder) {
      m_decoder_error = decoder.error();
      return std::unexpected(m_decoder_error);
    }
    m_decoder = std::move(*decoder);
  }
  // `m_produced` cannot pass `m_size`, as the target is cut to what is left. With a size of 10 and
  // a 4-byte buffer, a decoder that fills each target is given 4, 4, 2 and then the probe.
  const std::uint64_t left = m_size - m_produced;
  // Once the declared size is reached, one more byte is asked for: the stream must end there.
  std::byte probe;
  const bool probing = left == 0;
  const std::span<std::byte> target =
      probing
          ? std::span(&probe, 1)
          : buffer.first(static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), left)));
  auto count = m_decoder->decode(target);
  if (!count) return std::unexpected(count.error());
  if (*count == 0) {
    if (m_produced != m_size) return invalid("entry data is shorter than its declared size");
    if (m_crc32 != m_expected_crc32) return std::unexpected("Invalid checksum");
    m_finished = true;
    m_decoder.reset();
    return 0;
  }
  if (probing) return invalid("entry data is longer than its declared size");
  m_crc32 = crc32_update(m_crc32, target.first(*count));
  m_produced += *count;
  return *count;
}

Result<Archive> Archive::open(std::unique_ptr<Source> source) {
  auto location = locate_central_directory(*source);
  if (!location) return std::unexpected(location.error());
  auto records = read_central_directory(*source, *location);
  if (!records) return std::unexpected(records.error());
  return Archive(std::move(source), location->offset, std::move(*records));
}

Result<Archive> Archive::open(platform::File file) {
  auto source = FileSource::open(std::move(file));
  if (!source) return io_error(source.error());
  return open(std::make_unique<FileSource>(std::move(*source)));
}

Result<Entry> Archive::entry(std::size_t index) {
  const EntryRecord& record = m_records.at(index);
  if ((record.flags & (flags::encrypted | flags::strong_encryption)) != 0 ||
      record.method == aes_method) {
    return unsupported("Password required to decrypt file");
  }
  if (!is_supported_method(record.method)) return unsupported("Compression method not supported");
  const auto method = static_cast<Method>(record.method);
  if (method == Method::stored && record.compressed_size != record.uncompressed_size) {
    return invalid("stored entry's sizes differ");
  }

  // Entries' data precedes the central directory.
  if (record.local_header_offset > m_directory_offset ||
      m_directory_offset - record.local_header_offset < local_header_size) {
    return invalid("Invalid local file header");
  }
  std::array<std::byte, local_header_size> header;
  auto read = m_source->read_at(record.local_header_offset, header);
  if (!read) return io_error(read.error());
  if (*read != header.size() || read_u32(header, 0) != local_header_signature) {
    return invalid("Invalid local file header");
  }
  // The local header's own name and extra field may differ in length from the central ones.
  const std::uint64_t data_offset =
      record.local_header_offset + local_header_size + read_u16(header, 26) + read_u16(header, 28);
  if (data_offset > m_directory_offset ||
      record.compressed_size > m_directory_offset - data_offset) {
    return invalid("entry data runs into the central directory");
  }

  return Entry(record.name, method, record.uncompressed_size, record.crc32,
               CompressedInput(*m_source, data_offset, record.compressed_size));
}

}  // namespace ornaway::zip
