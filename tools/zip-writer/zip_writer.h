#pragma once

// A small ZIP writer for test fixtures and benchmark packs: it writes what no Debian tool writes
// (Zstandard and xz entries, ZIP64 records on small archives) and, on purpose, what no sound
// tool writes (wrong checksums and sizes, broken headers, encryption flags without encryption).
// Throws std::runtime_error on failure: it is a tool, not part of the launcher.

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ornaway::zip_writer {

/// ZIP method numbers that `compress` writes.
enum Method : std::uint16_t {
  stored = 0,
  deflate = 8,
  bzip2 = 12,
  lzma = 14,
  zstandard = 93,
  xz = 95,
};

/// `data` compressed as a ZIP entry of `method` stores it. LZMA data carries ZIP's LZMA header
/// and, with `lzma_end_marker`, the end-of-stream marker (general-purpose bit 1 says so).
std::string compress(std::uint16_t method, std::string_view data, bool lzma_end_marker = true);

/// The CRC-32 of `data`.
std::uint32_t crc32(std::string_view data);

struct Entry {
  std::string name;  ///< raw bytes of the name
  std::string data;  ///< the uncompressed content
  std::uint16_t method = stored;
  /// The entry's data as written; by default `compress(method, data)`.
  std::optional<std::string> compressed;
  std::uint16_t flags = 0;                     ///< general-purpose bits; bit 11 marks a UTF-8 name
  std::optional<std::uint32_t> crc32;          ///< by default the data's CRC-32
  std::optional<std::uint64_t> declared_size;  ///< by default the data's size
  bool zip64 = false;                          ///< sizes and offset in ZIP64 extra fields
  bool data_descriptor = false;  ///< zero CRC and sizes in the local header, a descriptor after
  std::optional<std::string> local_signature;  ///< replaces "PK\3\4" when set
};

struct Options {
  bool zip64_end = false;  ///< ZIP64 end record and locator before the classic end record
  std::string comment;     ///< the archive comment after the end record
  std::uint16_t disk_number = 0;
};

/// Writes entries one at a time to a file, then the central directory and the end records.
class Writer {
 public:
  explicit Writer(const std::filesystem::path& file);
  void add(const Entry& entry);
  void finish(const Options& options = {});

 private:
  std::ofstream m_output;
  std::string m_directory;
  std::uint64_t m_entry_count = 0;
};

/// Writes a whole archive at once.
void write_zip(const std::filesystem::path& file, const std::vector<Entry>& entries,
               const Options& options = {});

}  // namespace ornaway::zip_writer
