#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace ornaway::zip {

/// The ZIP CRC-32 of `bytes` continued from `crc` (0 to begin), as zlib's crc32() computes it.
/// Uses carry-less multiplication where the processor has it: the checksum is otherwise a large
/// share of the time spent unpacking DEFLATE data.
std::uint32_t crc32_update(std::uint32_t crc, std::span<const std::byte> bytes);

}  // namespace ornaway::zip
