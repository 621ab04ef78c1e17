#pragma once

// A small writer of ZIP archives with stored (uncompressed) entries, for fixtures whose exact
// bytes matter: a given archive size, a damaged checksum at a chosen entry.

#include <cstdint>
#include <string>
#include <vector>

namespace ornaway::testing {

struct ArchiveEntry {
  std::string name;
  std::string content;
  bool wrong_checksum = false;  ///< records a CRC-32 that the content does not have
};

/// The bytes of a single-disk ZIP archive holding `entries` in order, names flagged as UTF-8.
std::string archive_bytes(const std::vector<ArchiveEntry>& entries);

/// The archive's size for entries of these name and content lengths.
std::uint64_t archive_size(const std::vector<ArchiveEntry>& entries);

}  // namespace ornaway::testing
