#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace ornaway::zip {

/// Reads the unsigned little-endian integer of `Size` bytes at `offset`; the caller has checked
/// the bounds.
template <typename Integer>
Integer read_le(std::span<const std::byte> bytes, std::size_t offset) {
  Integer value = 0;
  for (std::size_t i = 0; i < sizeof(Integer); ++i) {
    value |= static_cast<Integer>(static_cast<std::uint8_t>(bytes[offset + i])) << (8 * i);
  }
  return value;
}

inline std::uint16_t read_u16(std::span<const std::byte> bytes, std::size_t offset) {
  return read_le<std::uint16_t>(bytes, offset);
}
inline std::uint32_t read_u32(std::span<const std::byte> bytes, std::size_t offset) {
  return read_le<std::uint32_t>(bytes, offset);
}
inline std::uint64_t read_u64(std::span<const std::byte> bytes, std::size_t offset) {
  return read_le<std::uint64_t>(bytes, offset);
}

}  // namespace ornaway::zip
