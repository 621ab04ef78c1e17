#pragma once

// Where an archive's bytes come from: a size and positioned reads. The reader asks for nothing
// else, so an archive can be read from a file or from any other store of its bytes.

#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/platform.h"
#include "zip/result.h"

namespace ornaway::zip {

/// The bytes of one archive. Reads may come from several threads at once (the entries decoded
/// ahead each read their own range).
class Source {
 public:
  virtual ~Source() = default;

  /// The archive's size in bytes; for a source still being filled, what it holds so far.
  virtual std::uint64_t size() const = 0;
  /// Reads up to `buffer.size()` bytes at `offset`; fewer only where the archive ends. A failure
  /// is the system's (or the store's) text, which the reader puts after "i/o error: ".
  virtual Result<std::size_t> read_at(std::uint64_t offset, std::span<std::byte> buffer) = 0;
};

/// An archive file opened for reading.
class FileSource final : public Source {
 public:
  /// Takes the file and its size; fails with the system's text when the size cannot be read.
  static Result<FileSource> open(platform::File file);

  std::uint64_t size() const override { return m_size; }
  Result<std::size_t> read_at(std::uint64_t offset, std::span<std::byte> buffer) override;

 private:
  FileSource(platform::File file, std::uint64_t size) : m_file(std::move(file)), m_size(size) {}

  platform::File m_file;
  std::uint64_t m_size;
};

}  // namespace ornaway::zip
