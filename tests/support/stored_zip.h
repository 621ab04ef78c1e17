#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace ornaway::testing {

struct StoredEntry {
  std::string name;  ///< written byte for byte; a name ending in '/' is a folder entry
  std::string content;
  bool wrong_checksum = false;  ///< records a CRC-32 that the content does not have
};

/// Writes a ZIP archive of uncompressed entries with exactly these names, marked UTF-8, so that
/// a test can hold names that no archiver would write.
void write_stored_zip(const std::filesystem::path& file, const std::vector<StoredEntry>& entries);

}  // namespace ornaway::testing
