#pragma once

// Archives as bytes, for fixtures whose exact bytes matter: a given archive size, a damaged
// checksum at a chosen entry, a header changed in place.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "support/stored_zip.h"

namespace ornaway::testing {

/// The bytes of the file that `write` makes at the path it is given.
std::string bytes_of_written_file(const std::function<void(const std::filesystem::path&)>& write);

/// The bytes of a single-disk ZIP archive holding `entries` in order, names flagged as UTF-8.
std::string archive_bytes(const std::vector<StoredEntry>& entries);

/// The archive's size for entries of these name and content lengths.
std::uint64_t archive_size(const std::vector<StoredEntry>& entries);

}  // namespace ornaway::testing
