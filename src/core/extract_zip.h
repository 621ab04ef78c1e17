#pragma once

#include <expected>
#include <filesystem>
#include <string>

namespace ornaway::core {

// Unpacks every entry of the archive under `liveries_dir`, streaming each entry to its file.
// Entries written before a failure stay on disk.
std::expected<void, std::string> extract_zip(const std::filesystem::path& archive,
                                             const std::filesystem::path& liveries_dir);

}  // namespace ornaway::core
