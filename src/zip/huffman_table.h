#pragma once

// A canonical Huffman code of DEFLATE (codes of up to 15 bits, packed least significant bit
// first) as lookup tables: a main table indexed by the next `MainBits` bits of the stream, whose
// entries for longer codes link to a sub-table indexed by the bits that follow.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace ornaway::zip::huffman {

inline constexpr int max_code_length = 15;
inline constexpr std::size_t max_symbols = 288;

// An entry is one 32-bit word:
//   bits 0-4   the number of stream bits the code takes
//   bits 5-9   the number of extra bits that follow the code (a length's or a distance's), or for
//              a link the number of bits that index its sub-table
//   bits 10-13 the flags below; none set means a length or a distance
//   bits 16-31 the value: a literal byte, a length or distance base, a sub-table's offset
inline constexpr std::uint32_t literal = 1u << 10;
inline constexpr std::uint32_t end_of_block = 1u << 11;
inline constexpr std::uint32_t no_code = 1u << 12;  // no code begins with these bits, or unusable
inline constexpr std::uint32_t link = 1u << 13;

constexpr std::uint32_t make_entry(std::uint32_t value, std::uint32_t extra_bits,
                                   std::uint32_t flags = 0) {
  return value << 16 | extra_bits << 5 | flags;
}
constexpr int code_bits(std::uint32_t entry) { return static_cast<int>(entry & 31u); }
constexpr int extra_bits(std::uint32_t entry) { return static_cast<int>((entry >> 5) & 31u); }
constexpr std::uint32_t value_of(std::uint32_t entry) { return entry >> 16; }

template <int MainBits, std::size_t Capacity>
class Table {
 public:
  /// Fills the tables from each symbol's code length (0: no code) and the entry each symbol
  /// decodes to (without its code length). False when the lengths over-subscribe the code.
  /// Incomplete codes are accepted: bits that begin none of their codes decode to `no_code`.
  bool build(std::span<const std::uint8_t> lengths, std::span<const std::uint32_t> symbol_entries) {
    std::array<int, max_code_length + 1> counts{};
    for (const std::uint8_t length : lengths) ++counts[length];
    counts[0] = 0;
    int left = 1;
    for (int length = 1; length <= max_code_length; ++length) {
      left = 2 * left - counts[length];
      if (left < 0) return false;
    }

    // Symbols in canonical order: by code length, then by symbol.
    std::array<int, max_code_length + 2> offsets{};
    for (int length = 1; length <= max_code_length; ++length) {
      offsets[length + 1] = offsets[length] + counts[length];
    }
    std::array<std::uint16_t, max_symbols> sorted{};
    for (std::size_t symbol = 0; symbol < lengths.size(); ++symbol) {
      if (lengths[symbol] != 0) sorted[offsets[lengths[symbol]]++] = symbol;
    }
    const int code_count = offsets[max_code_length + 1];

    // A complete code covers every main entry; an incomplete one leaves some to `no_code`.
    if (left != 0) std::fill_n(m_entries.begin(), main_size, no_code);
    std::array<int, max_code_length + 1> remaining = counts;
    std::uint32_t code = 0;  // the canonical code, most significant bit first
    int previous_length = 0;
    std::uint32_t table_prefix = ~0u;
    std::size_t table_offset = 0;
    int table_bits = 0;
    std::size_t next_table = main_size;
    for (int index = 0; index < code_count; ++index) {
      const std::uint16_t symbol = sorted[index];
      const int length = lengths[symbol];
      code <<= length - previous_length;
      previous_length = length;
      const std::uint32_t entry = symbol_entries[symbol];
      if (length <= MainBits) {
        fill(0, reversed(code, length), length, MainBits, entry | length);
      } else {
        const int sub_length = length - MainBits;
        const std::uint32_t prefix = code >> sub_length;
        if (prefix != table_prefix) {
          table_bits = sub_table_bits(remaining, length);
          if (next_table + (std::size_t{1} << table_bits) > Capacity) return false;
          table_prefix = prefix;
          table_offset = next_table;
          next_table += std::size_t{1} << table_bits;
          std::fill_n(m_entries.begin() + table_offset, std::size_t{1} << table_bits, no_code);
          m_entries[reversed(prefix, MainBits)] =
              make_entry(static_cast<std::uint32_t>(table_offset), table_bits, link) | MainBits;
        }
        if (sub_length > table_bits) return false;
        const std::uint32_t sub_code = code & ((1u << sub_length) - 1);
        fill(table_offset, reversed(sub_code, sub_length), sub_length, table_bits,
             entry | sub_length);
      }
      --remaining[length];
      ++code;
    }
    return true;
  }

  /// The entry of the code that begins `bits` (at least `max_code_length` of them valid), its
  /// code length covering the main table's bits and the sub-table's.
  std::uint32_t lookup(std::uint64_t bits) const {
    const std::uint32_t entry = main_entry(bits);
    return (entry & link) == 0 ? entry : sub_entry(entry, bits);
  }

  /// The main table's entry for `bits`: a code's entry or a link.
  std::uint32_t main_entry(std::uint64_t bits) const { return m_entries[bits & (main_size - 1)]; }

  /// The entry that `link`, the main table's entry for `bits`, leads to.
  std::uint32_t sub_entry(std::uint32_t link_entry, std::uint64_t bits) const {
    const std::uint64_t index =
        (bits >> MainBits) & ((std::uint64_t{1} << extra_bits(link_entry)) - 1);
    return m_entries[value_of(link_entry) + index] + MainBits;
  }

 private:
  static constexpr std::size_t main_size = std::size_t{1} << MainBits;
  static_assert(Capacity >= main_size);

  // The low `length` bits of `code` (at most 15) in reverse order.
  static std::uint32_t reversed(std::uint32_t code, int length) {
    static constexpr std::array<std::uint8_t, 256> byte_reversed = [] {
      std::array<std::uint8_t, 256> table{};
      for (std::uint32_t byte = 0; byte < 256; ++byte) {
        for (int bit = 0; bit < 8; ++bit) table[byte] |= ((byte >> bit) & 1u) << (7 - bit);
      }
      return table;
    }();
    const std::uint32_t sixteen =
        byte_reversed[code & 0xFF] << 8 | byte_reversed[(code >> 8) & 0xFF];
    return sixteen >> (16 - length);
  }

  // Writes `entry` at every index of the table at `offset` (of `table_bits` index bits) whose
  // low `length` bits are `low`.
  void fill(std::size_t offset, std::uint32_t low, int length, int table_bits,
            std::uint32_t entry) {
    for (std::uint32_t index = low; index < (1u << table_bits); index += 1u << length) {
      m_entries[offset + index] = entry;
    }
  }

  // The index bits of a sub-table whose first code has `length` bits: enough for the codes that
  // share its prefix, which are the next ones in canonical order. Codes of a complete code fill
  // the sub-table exactly; an incomplete code's last sub-table may take the longest codes' bits.
  static int sub_table_bits(const std::array<int, max_code_length + 1>& remaining, int length) {
    int bits = length - MainBits;
    int room = 1 << bits;
    for (int longer = length; longer < max_code_length; ++longer) {
      room -= remaining[longer];
      if (room <= 0) break;
      ++bits;
      room <<= 1;
    }
    return bits;
  }

  std::array<std::uint32_t, Capacity> m_entries{};
};

}  // namespace ornaway::zip::huffman
