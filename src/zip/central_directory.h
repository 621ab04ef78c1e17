#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "zip/end_record.h"
#include "zip/result.h"

namespace ornaway::zip {

/// One central directory header, with the ZIP64 extra field applied.
struct EntryRecord {
  std::string name;  ///< decoded to UTF-8
  std::uint16_t flags = 0;
  std::uint16_t method = 0;
  std::uint32_t crc32 = 0;
  std::uint64_t compressed_size = 0;
  std::uint64_t uncompressed_size = 0;
  std::uint64_t local_header_offset = 0;
};

namespace flags {
inline constexpr std::uint16_t encrypted = 1u << 0;
inline constexpr std::uint16_t strong_encryption = 1u << 6;
inline constexpr std::uint16_t utf8_name = 1u << 11;
}  // namespace flags

/// Every header of the central directory, in order.
Result<std::vector<EntryRecord>> read_central_directory(Source& source,
                                                        const DirectoryLocation& location);

}  // namespace ornaway::zip
