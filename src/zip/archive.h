#pragma once

// A ZIP archive read from a source of its bytes (an open file, say): single disk, ZIP64 accepted,
// entries in central directory order. Nothing is held whole in memory: the central directory's
// records are, the entries' data is streamed.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "zip/central_directory.h"
#include "zip/decoder.h"
#include "zip/result.h"
#include "zip/source.h"

namespace ornaway::zip {

/// One entry opened for reading: its name and a stream of its decompressed bytes. Reads through
/// its archive's source; the archive must outlive it.
class Entry {
 public:
  /// The name as UTF-8 text, separators as stored (`/` or `\`).
  const std::string& name() const { return m_name; }
  /// Whether the name ends with `/` or `\`.
  bool is_directory() const;
  /// The uncompressed size that the central directory declares.
  std::uint64_t size() const { return m_size; }
  /// The ZIP method number.
  std::uint16_t method() const { return static_cast<std::uint16_t>(m_method); }

  /// Decompresses the next bytes into `buffer` (not empty). Returns 0 once every byte has been
  /// given and the data's size and CRC-32 match the declared ones; data longer than declared
  /// fails as soon as it goes past, a CRC-32 mismatch fails with "Invalid checksum".
  Result<std::size_t> read(std::span<std::byte> buffer);

 private:
  friend class Archive;
  friend class LocalEntries;
  Entry(std::string name, Method method, std::uint64_t size, std::uint32_t crc32,
        CompressedInput input)
      : m_name(std::move(name)),
        m_method(method),
        m_size(size),
        m_expected_crc32(crc32),
        m_input(std::move(input)) {}

  std::string m_name;
  Method m_method;
  std::uint64_t m_size;
  std::uint32_t m_expected_crc32;
  // The decoder is made at the first read, so that folder entries never need one.
  std::optional<CompressedInput> m_input;
  std::unique_ptr<Decoder> m_decoder;
  std::string m_decoder_error;
  std::uint64_t m_produced = 0;
  std::uint32_t m_crc32 = 0;
  bool m_finished = false;
};

class Archive {
 public:
  /// Reads the end records and the central directory of `source`.
  static Result<Archive> open(std::unique_ptr<Source> source);
  /// Reads the end records and the central directory of `file`.
  static Result<Archive> open(platform::File file);

  std::size_t entry_count() const { return m_records.size(); }
  /// What the central directory says of the entry at `index` (less than `entry_count()`).
  const EntryRecord& record(std::size_t index) const { return m_records.at(index); }

  /// Opens the entry at `index` (less than `entry_count()`): refuses encrypted entries and
  /// unknown methods, reads its local header and checks that its data lies in the file.
  Result<Entry> entry(std::size_t index);

 private:
  Archive(std::unique_ptr<Source> source, std::uint64_t directory_offset,
          std::vector<EntryRecord> records)
      : m_source(std::move(source)),
        m_directory_offset(directory_offset),
        m_records(std::move(records)) {}

  // On the heap so that entries keep a valid reference when the archive is moved.
  std::unique_ptr<Source> m_source;
  std::uint64_t m_directory_offset;
  std::vector<EntryRecord> m_records;
};

}  // namespace ornaway::zip
