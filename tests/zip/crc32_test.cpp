/*
 * Checks the running checksum against zlib over the same bytes. Both sides take the previous value
 * and the next bytes, so one helper feeds zlib while the other turns text into the byte span that
 * crc32_update takes. Pieces are compared one by one first, then chained into a single value.
 */
#include "zip/crc32.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include "support/run_tool.h"

namespace ornaway::zip {
namespace {

std::uint32_t reference(std::uint32_t crc, std::string_view bytes) {
  return static_cast<std::uint32_t>(
      crc32_z(crc, reinterpret_cast<const Bytef*>(bytes.data()), bytes.size()));
}

std::span<const std::byte> as_bytes(std::string_view text) {
  return std::as_bytes(std::span(text.data(), text.size()));
}

TEST(Crc32, AgreesWithZlibForEveryLengthAlignmentAndSplit) {
  const std::string data = testing::random_bytes(70000, 11);
  EXPECT_EQ(crc32_update(0, as_bytes("123456789")), 0xCBF43926u);
  for (std::size_t offset = 0; offset < 16; ++offset) {
    for (std::size_t length = 0; length < 600; ++length) {
      const std::string_view piece = std::string_view(data).substr(offset, length);
      ASSERT_EQ(crc32_update(0, as_bytes(piece)), reference(0, piece))
          << "offset " << offset << ", length " << length;
    }
  }
  // Continuing a running value, in pieces of every kind of size.
  std::uint32_t crc = 0;
  std::size_t at = 0;
  // The sizes add up to 65306, within the 70000 bytes, so substr shortens none of them; 63, 64 and
  // 65 straddle one boundary.
  for (std::size_t piece : {1u, 63u, 64u, 65u, 1000u, 4096u, 17u, 60000u}) {
    crc = crc32_update(crc, as_bytes(std::string_view(data).substr(at, piece)));
    at += piece;
  }
  EXPECT_EQ(crc, reference(0, std::string_view(data).substr(0, at)));
}

}  // namespace
}  // namespace ornaway::zip
