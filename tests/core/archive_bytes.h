#pragma once

// Stored-entry archives as bytes, for fixtures whose exact bytes matter: a given archive size, a
// damaged checksum at a chosen entry.

#include <cstdint>
#include <string>
#include <vector>

#include "support/stored_zip.h"

namespace ornaway::testing {

using ArchiveEntry = StoredEntry;

/// The bytes of a single-disk ZIP archive holding `entries` in order, names flagged as UTF-8.
std::string archive_bytes(const std::vector<ArchiveEntry>& entries);

/// The archive's size for entries of these name and content lengths.
std::uint64_t archive_size(const std::vector<ArchiveEntry>& entries);

}  // namespace ornaway::testing
