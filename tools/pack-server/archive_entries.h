#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <vector>

namespace ornaway::pack_server {

struct ArchiveEntry {
  std::string name;  ///< UTF-8, separators as stored
  bool is_folder = false;
};

/// The entries of a pack archive as the launcher's ZIP reader sees them, each one opened and
/// decoded to its end as the launcher will unpack it: an archive that the launcher could not
/// unpack (a method it lacks, damaged data, a size or CRC-32 that does not match) fails with the
/// reader's text, after the entry's name when the fault is in its data.
std::expected<std::vector<ArchiveEntry>, std::string> read_archive_entries(
    const std::filesystem::path& archive);

}  // namespace ornaway::pack_server
