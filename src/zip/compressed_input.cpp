#include "zip/compressed_input.h"

#include <algorithm>
#include <cstring>

namespace ornaway::zip {

namespace {

constexpr std::size_t chunk_size = 256 * 1024;

}  // namespace

CompressedInput::CompressedInput(Source& source, std::uint64_t offset, std::uint64_t size)
    : m_source(&source), m_offset(offset), m_left_in_file(size) {}

Result<std::size_t> CompressedInput::read_from_source(std::span<std::byte> output) {
  const std::size_t wanted =
      static_cast<std::size_t>(std::min<std::uint64_t>(output.size(), m_left_in_file));
  if (wanted == 0) return 0;
  auto count = m_source->read_at(m_offset, output.first(wanted));
  if (!count) return io_error(count.error());
  // The entry's range was checked against the archive's size when it was opened.
  if (*count == 0) return invalid("archive file ends inside an entry's data");
  m_offset += *count;
  m_left_in_file -= *count;
  return *count;
}

Result<std::span<const std::byte>> CompressedInput::available() {
  if (m_begin == m_end) {
    m_begin = m_end = 0;
    if (m_left_in_file == 0) return std::span<const std::byte>();
    if (!m_buffer) m_buffer = std::make_unique_for_overwrite<std::byte[]>(chunk_size);
    auto count = read_from_source(std::span(m_buffer.get(), chunk_size));
    if (!count) return std::unexpected(count.error());
    m_end = *count;
  }
  return std::span<const std::byte>(m_buffer.get() + m_begin, m_end - m_begin);
}

Result<std::size_t> CompressedInput::read(std::span<std::byte> output) {
  if (m_begin < m_end) {
    const std::size_t count = std::min(output.size(), m_end - m_begin);
    std::memcpy(output.data(), m_buffer.get() + m_begin, count);
    m_begin += count;
    return count;
  }
  return read_from_source(output);
}

}  // namespace ornaway::zip
