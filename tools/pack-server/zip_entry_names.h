#pragma once

// Lists the entry names of a ZIP archive from its central directory, without reading any entry's
// data: enough to check a pack's layout before publishing it.

#include <expected>
#include <filesystem>
#include <string>
#include <vector>

namespace ornaway::pack_server {

struct ZipEntryName {
  std::string name;  ///< UTF-8: as stored when the entry says so, else decoded from code page 437
  bool is_folder = false;
};

/// The archive's entry names in central-directory order, or a text saying why they cannot be read.
std::expected<std::vector<ZipEntryName>, std::string> read_zip_entry_names(
    const std::filesystem::path& archive);

}  // namespace ornaway::pack_server
