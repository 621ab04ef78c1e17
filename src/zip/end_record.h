#pragma once

#include <cstdint>

#include "zip/result.h"
#include "zip/source.h"

namespace ornaway::zip {

/// Where the central directory lies, as the end records tell it, checked against the file.
struct DirectoryLocation {
  std::uint64_t offset = 0;       ///< of the first central directory header
  std::uint64_t size = 0;         ///< in bytes
  std::uint64_t entry_count = 0;  ///< every header fits in `size` (at least 46 bytes each)
};

/// Finds the end-of-central-directory record (searching back over a trailing comment) and, when
/// a ZIP64 locator stands before it, the ZIP64 end record. Single-disk archives only.
Result<DirectoryLocation> locate_central_directory(Source& source);

}  // namespace ornaway::zip
