#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "zip/result.h"
#include "zip/source.h"

namespace ornaway::zip {

/// The compressed bytes of one entry, read from the archive's source in chunks of a fixed size.
/// Borrows the source: the archive that owns it must outlive this object.
class CompressedInput {
 public:
  CompressedInput(Source& source, std::uint64_t offset, std::uint64_t size);

  /// The bytes not consumed yet, reading the next chunk when none are buffered; empty only when
  /// every byte of the entry's data has been consumed.
  Result<std::span<const std::byte>> available();
  /// Marks the first `count` bytes of what `available()` gave as used.
  void consume(std::size_t count) { m_begin += count; }
  /// Copies up to `output.size()` bytes straight into `output`; 0 at the end of the data.
  Result<std::size_t> read(std::span<std::byte> output);
  /// The bytes not consumed yet.
  std::uint64_t remaining() const { return m_left_in_file + (m_end - m_begin); }

 private:
  Result<std::size_t> read_from_source(std::span<std::byte> output);

  Source* m_source;
  std::uint64_t m_offset;
  std::uint64_t m_left_in_file;
  std::unique_ptr<std::byte[]> m_buffer;
  std::size_t m_begin = 0;
  std::size_t m_end = 0;
};

}  // namespace ornaway::zip
