// The Deflate64 decoder on content chosen to reach each of its paths (codes longer than its main
// tables, matches 64 KiB back, lengths of 65538, stored blocks across input chunks), written by
// 7-Zip, and on streams built bit by bit that break the format where a table could be misread.

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "support/run_tool.h"
#include "support/temporary_folder.h"
#include "zip-writer/zip_writer.h"
#include "zip/read_entries.h"

namespace ornaway::zip {
namespace {

using testing::read_entries;
using testing::run_tool;
using testing::TemporaryFolder;
namespace writer = zip_writer;

// Byte k with probability 2^-(k+1): Huffman codes from 1 bit to the longest DEFLATE allows.
std::string skewed_bytes(std::size_t size) {
  std::mt19937 generator(11);
  std::string bytes(size, '\0');
  for (char& byte : bytes) byte = static_cast<char>(std::countr_zero(generator() | 1u << 31));
  return bytes;
}

// Each period from 2 to 7 repeated, between random bytes.
std::string short_periods() {
  std::string content;
  for (std::size_t period = 2; period <= 7; ++period) {
    const std::string pattern = testing::random_bytes(period, static_cast<unsigned>(period));
    for (int i = 0; i < 700; ++i) content += pattern;
    content += testing::random_bytes(300, 100 + static_cast<unsigned>(period));
  }
  return content;
}

struct ContentCase {
  const char* label;
  std::string content;
};

void PrintTo(const ContentCase& param, std::ostream* out) { *out << param.label; }

class Deflate64Content : public ::testing::TestWithParam<ContentCase> {};

TEST_P(Deflate64Content, ReadsBackByteForByte) {
  TemporaryFolder folder;
  testing::write_text(folder / "a.bin", GetParam().content);
  ASSERT_TRUE(
      run_tool(folder.path(), {"7zz", "a", "-tzip", "-mm=Deflate64", "-mx=5", "d.zip", "a.bin"}));
  auto entries = read_entries(folder / "d.zip");
  ASSERT_TRUE(entries) << entries.error();
  ASSERT_EQ(entries->size(), 1u);
  EXPECT_EQ((*entries)[0].method, 9);
  EXPECT_TRUE((*entries)[0].content == GetParam().content);
}

INSTANTIATE_TEST_SUITE_P(
    Paths, Deflate64Content,
    ::testing::Values(
        // Over 256 KiB compressed: the input's chunks end inside Huffman blocks.
        ContentCase{"codes_longer_than_the_main_table", skewed_bytes(1200000)},
        // Each copy after the first is matched 65536 bytes back (distance code 31): first where
        // that distance becomes valid, later across the decoder's moves of its history.
        ContentCase{"matches_64_kib_back",
                    [] {
                      const std::string block = testing::random_bytes(65536, 21);
                      return block + block + block + block + block + block.substr(0, 1000);
                    }()},
        // Runs of lengths up to 65538 (code 285's 16 extra bits), longer than a run of output.
        ContentCase{
            "runs_longer_than_the_output",
            std::string(400000, '\0') + testing::random_bytes(1000, 22) + std::string(400000, 'x')},
        ContentCase{"short_periods", short_periods()},
        // Stored blocks over several input chunks, the last one ending with the data.
        ContentCase{"incompressible_end",
                    std::string(300000, '\0') + testing::random_bytes(700000, 23)}),
    [](const auto& info) { return info.param.label; });

// DEFLATE's bits, least significant first; Huffman codes go most significant bit first.
class BitWriter {
 public:
  void put(std::uint32_t value, int count) {
    for (int i = 0; i < count; ++i) push((value >> i) & 1u);
  }
  void code(std::pair<std::uint32_t, int> code) {
    for (int i = code.second - 1; i >= 0; --i) push((code.first >> i) & 1u);
  }
  std::string bytes(std::size_t zero_bytes_after = 0) const {
    return m_bytes + std::string(zero_bytes_after, '\0');
  }

 private:
  void push(std::uint32_t bit) {
    if (m_count % 8 == 0) m_bytes += '\0';
    m_bytes.back() = static_cast<char>(m_bytes.back() | bit << (m_count % 8));
    ++m_count;
  }
  std::string m_bytes;
  int m_count = 0;
};

using Codes = std::map<int, std::pair<std::uint32_t, int>>;

Codes canonical_codes(const std::vector<int>& lengths) {
  Codes codes;
  std::uint32_t code = 0;
  for (int length = 1; length <= 15; ++length) {
    for (std::size_t symbol = 0; symbol < lengths.size(); ++symbol) {
      if (lengths[symbol] == length) codes[static_cast<int>(symbol)] = {code++, length};
    }
    code <<= 1;
  }
  return codes;
}

// The header of a final dynamic block whose code-length code gives lengths 0 to 15 four bits
// each; answers the literal/length codes.
Codes dynamic_header(BitWriter& bits, const std::vector<int>& literal_lengths,
                     const std::vector<int>& distance_lengths) {
  bits.put(1, 1);
  bits.put(2, 2);
  bits.put(static_cast<std::uint32_t>(literal_lengths.size() - 257), 5);
  bits.put(static_cast<std::uint32_t>(distance_lengths.size() - 1), 5);
  bits.put(19 - 4, 4);
  const int order[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
  std::vector<int> code_length_lengths(19, 4);
  code_length_lengths[16] = code_length_lengths[17] = code_length_lengths[18] = 0;
  for (const int symbol : order) bits.put(code_length_lengths[symbol], 3);
  const Codes code_length_codes = canonical_codes(code_length_lengths);
  for (const int length : literal_lengths) bits.code(code_length_codes.at(length));
  for (const int length : distance_lengths) bits.code(code_length_codes.at(length));
  return canonical_codes(literal_lengths);
}

std::string oversubscribed_code() {
  BitWriter bits;
  dynamic_header(bits, std::vector<int>(257, 1), {1});
  return bits.bytes(24);
}

// Literals 0 to 13 with codes of 1 to 14 bits and the end of the block with 15: fifteen one bits
// begin no code, found through a sub-table. Followed by zero bytes, the fast loop reads it.
std::string missing_long_code(std::size_t zero_bytes_after) {
  std::vector<int> lengths(257, 0);
  for (int symbol = 0; symbol < 14; ++symbol) lengths[symbol] = symbol + 1;
  lengths[256] = 15;
  BitWriter bits;
  const Codes codes = dynamic_header(bits, lengths, {0});
  bits.code(codes.at(13));
  bits.code(codes.at(0));
  bits.code({0x7FFF, 15});
  return bits.bytes(zero_bytes_after);
}

// A fixed block whose first symbol is 286, which has a code but no length.
std::string fixed_symbol_286() {
  BitWriter bits;
  bits.put(1, 1);
  bits.put(1, 2);
  bits.code({0b11000110, 8});
  return bits.bytes(24);
}

// A final fixed block: the literal 'a', a match of length 65538 (code 285, its 16 extra bits all
// ones) one byte back, then the end of the block.
std::string longest_fixed_match() {
  BitWriter bits;
  bits.put(1, 1);
  bits.put(1, 2);
  bits.code({0x30 + 'a', 8});
  bits.code({0b11000101, 8});  // 285
  bits.put(0xFFFF, 16);
  bits.code({0, 5});  // distance 1
  bits.code({0, 7});  // 256
  return bits.bytes();
}

struct StreamCase {
  const char* label;
  std::string stream;
  std::string error;
};

void PrintTo(const StreamCase& param, std::ostream* out) { *out << param.label; }

class Deflate64Stream : public ::testing::TestWithParam<StreamCase> {};

TEST_P(Deflate64Stream, FailsWithItsText) {
  TemporaryFolder folder;
  writer::write_zip(folder / "a.zip",
                    {{.name = "a", .method = 9, .compressed = GetParam().stream}});
  auto entries = read_entries(folder / "a.zip");
  ASSERT_FALSE(entries);
  EXPECT_EQ(entries.error(), GetParam().error);
}

const std::string damaged = "invalid Zip archive: damaged Deflate64 data";
const std::string truncated =
    "invalid Zip archive: compressed data ends before the end of its stream";

INSTANTIATE_TEST_SUITE_P(
    BrokenStreams, Deflate64Stream,
    ::testing::Values(
        StreamCase{"oversubscribed_code", oversubscribed_code(), damaged},
        StreamCase{"missing_long_code_at_the_end", missing_long_code(0), damaged},
        StreamCase{"missing_long_code_in_the_fast_loop", missing_long_code(24), damaged},
        StreamCase{"fixed_symbol_286", fixed_symbol_286(), damaged},
        StreamCase{"stored_length_not_complemented", std::string("\x01\x05\x00\xFA\xFEhello", 10),
                   damaged},
        StreamCase{"stored_block_cut", std::string("\x01\x05\x00\xFA\xFFhel", 8), truncated},
        StreamCase{"longest_match_cut", longest_fixed_match().substr(0, 4), truncated}),
    [](const auto& info) { return info.param.label; });

TEST(Deflate64Stream, LongestMatchFillsItsLength) {
  TemporaryFolder folder;
  const std::string content(1 + 65538, 'a');
  writer::write_zip(
      folder / "a.zip",
      {{.name = "a", .data = content, .method = 9, .compressed = longest_fixed_match()}});
  auto entries = read_entries(folder / "a.zip");
  ASSERT_TRUE(entries) << entries.error();
  EXPECT_TRUE((*entries)[0].content == content);
}

}  // namespace
}  // namespace ornaway::zip
