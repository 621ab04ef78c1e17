// Deflate64 (method 9): DEFLATE with a 64 KiB window, length code 285 carrying 16 extra bits
// (lengths 3 to 65538) and distance codes 30 and 31 (up to 65536 back). zlib does not read it,
// so this is a decoder of our own: a pull decoder that stops whenever its output buffer is full
// and resumes from its state on the next call.
//
// Bytes are decoded into one buffer that holds the last 64 KiB of history followed by the new
// output, so that a match always copies from one contiguous place; the caller's buffer gets a
// copy. While at least 16 bytes of input remain in the current chunk, symbols are decoded by a
// loop that checks the input's end once a symbol; the last bytes of a chunk, stored blocks and
// block headers go through careful bit-by-bit reads.

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>

#include "zip/decoder.h"
#include "zip/huffman_table.h"

namespace ornaway::zip {

namespace {

using huffman::code_bits;
using huffman::extra_bits;
using huffman::make_entry;
using huffman::value_of;

constexpr std::size_t window_size = 65536;
// New output decoded in one go; then the caller's reads drain it.
constexpr std::size_t run_size = 256 * 1024;
// A match copy writes whole words and may pass the end of the run by up to 15 bytes.
constexpr std::size_t copy_slack = 16;
constexpr std::size_t run_end = window_size + run_size;
constexpr std::size_t buffer_size = run_end + copy_slack;
// One symbol of the fast loop reads at most 15 bytes ahead: two refills of eight.
constexpr std::ptrdiff_t fast_input_margin = 16;

constexpr std::array<std::uint16_t, 29> length_base = {3,  4,  5,  6,   7,   8,   9,   10,  11, 13,
                                                       15, 17, 19, 23,  27,  31,  35,  43,  51, 59,
                                                       67, 83, 99, 115, 131, 163, 195, 227, 3};
constexpr std::array<std::uint8_t, 29> length_extra = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                       2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 16};
constexpr std::array<std::uint32_t, 32> distance_base = {
    1,    2,    3,    4,    5,    7,     9,     13,    17,    25,   33,
    49,   65,   97,   129,  193,  257,   385,   513,   769,   1025, 1537,
    2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577, 32769, 49153};
constexpr std::array<std::uint8_t, 32> distance_extra = {0,  0,  0,  0,  1,  1,  2,  2,  3,  3, 4,
                                                         4,  5,  5,  6,  6,  7,  7,  8,  8,  9, 9,
                                                         10, 10, 11, 11, 12, 12, 13, 13, 14, 14};
// The order in which a dynamic block lists the code lengths of the code-length alphabet.
constexpr std::array<std::uint8_t, 19> code_length_order = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                            11, 4,  12, 3, 13, 2, 14, 1, 15};

constexpr std::array<std::uint32_t, huffman::max_symbols> literal_length_entries = [] {
  std::array<std::uint32_t, huffman::max_symbols> entries{};
  for (std::uint32_t symbol = 0; symbol < 256; ++symbol) {
    entries[symbol] = make_entry(symbol, 0, huffman::literal);
  }
  entries[256] = make_entry(0, 0, huffman::end_of_block);
  for (std::size_t code = 0; code < length_base.size(); ++code) {
    entries[257 + code] = make_entry(length_base[code], length_extra[code]);
  }
  // Symbols 286 and 287 have codes in fixed blocks but no meaning.
  entries[286] = entries[287] = make_entry(0, 0, huffman::no_code);
  return entries;
}();

constexpr std::array<std::uint32_t, 32> distance_entries = [] {
  std::array<std::uint32_t, 32> entries{};
  for (std::size_t code = 0; code < entries.size(); ++code) {
    entries[code] = make_entry(distance_base[code], distance_extra[code]);
  }
  return entries;
}();

constexpr std::array<std::uint32_t, 19> code_length_entries = [] {
  std::array<std::uint32_t, 19> entries{};
  for (std::uint32_t symbol = 0; symbol < entries.size(); ++symbol) {
    entries[symbol] = make_entry(symbol, 0);
  }
  return entries;
}();

// Main tables of 10 and 8 bits; the capacities cover the sub-tables of any complete code of
// 288 and 32 symbols, and of the last, incomplete one.
using LiteralLengthTable = huffman::Table<10, 1024 + 2048>;
using DistanceTable = huffman::Table<8, 256 + 1024>;
using CodeLengthTable = huffman::Table<7, 128>;

// Copies `length` bytes (at least one) from `distance` bytes back, where source and destination
// may overlap; writes up to 15 bytes past the end.
inline void copy_match(std::uint8_t* out, std::size_t distance, std::size_t length) {
  std::uint8_t* const end = out + length;
  if (distance == 1) {
    std::memset(out, out[-1], length);
    return;
  }
  if (distance < 8) {
    // The bytes repeat every `distance`, so also every multiple of it: once the first multiple
    // of at least eight is written, the rest is copied eight bytes at a time from that far back.
    const std::size_t step = distance * ((8 + distance - 1) / distance);
    const std::size_t head = std::min(length, step - distance);
    const std::uint8_t* from = out - distance;
    for (std::size_t i = 0; i < head; ++i) out[i] = from[i];
    out += head;
    distance = step;
  }
  const std::uint8_t* from = out - distance;
  if (distance >= 16) {
    for (; out < end; out += 16, from += 16) std::memcpy(out, from, 16);
  } else {
    for (; out < end; out += 8, from += 8) std::memcpy(out, from, 8);
  }
}

// Fills `bits` to at least 56 valid bits from eight readable bytes at `next`, advancing `next`
// by the whole bytes taken. Bits past the count are the stream's next ones, never garbage.
inline void refill(std::uint64_t& bits, int& bit_count, const std::byte*& next) {
  std::uint64_t word;
  std::memcpy(&word, next, sizeof word);
  if constexpr (std::endian::native == std::endian::big) word = std::byteswap(word);
  bits |= word << bit_count;
  next += (63 - bit_count) >> 3;
  bit_count |= 56;
}

inline std::uint32_t low_bits(std::uint64_t bits, int count) {
  return static_cast<std::uint32_t>(bits & ((std::uint64_t{1} << count) - 1));
}

class Deflate64Decoder final : public Decoder {
 public:
  explicit Deflate64Decoder(CompressedInput input)
      : m_input(std::move(input)),
        m_buffer(std::make_unique_for_overwrite<std::uint8_t[]>(buffer_size)) {}

  Result<std::size_t> decode(std::span<std::byte> output) override {
    if (!m_failure.empty()) return std::unexpected(m_failure);
    if (m_given == m_head) {
      if (m_state == State::done) return 0;
      keep_only_history();
      if (auto decoded = decode_run(); !decoded) {
        m_failure = decoded.error();
        return std::unexpected(m_failure);
      }
    }
    const std::size_t count = std::min(output.size(), m_head - m_given);
    std::memcpy(output.data(), m_buffer.get() + m_given, count);
    m_given += count;
    return count;
  }

 private:
  enum class State { block_header, stored, huffman, done };

  static std::unexpected<std::string> damaged() { return invalid("damaged Deflate64 data"); }

  // Moves the last 64 KiB of history to the buffer's start when less than half a run of room is
  // left after them. Before the first move the buffer starts with the stream, so a distance is
  // valid exactly when it reaches no further back than the buffer's start.
  void keep_only_history() {
    if (run_end - m_head >= run_size / 2) return;
    std::memmove(m_buffer.get(), m_buffer.get() + m_head - window_size, window_size);
    m_head = m_given = window_size;
  }

  // Decodes until the run is full or the stream ends.
  Result<void> decode_run() {
    std::uint8_t* const limit = m_buffer.get() + run_end;
    while (m_head < run_end) {
      if (m_match_length > 0) {
        const std::size_t count = std::min<std::size_t>(m_match_length, run_end - m_head);
        copy_match(m_buffer.get() + m_head, m_match_distance, count);
        m_head += count;
        m_match_length -= count;
        continue;
      }
      Result<void> step;
      switch (m_state) {
        case State::block_header:
          if (m_in_final_block) {
            m_state = State::done;
            return {};
          }
          step = read_block_header();
          break;
        case State::stored:
          step = copy_stored();
          break;
        case State::huffman:
          step = m_end - m_next >= fast_input_margin ? decode_fast(limit) : decode_symbol();
          break;
        case State::done:
          return {};
      }
      if (!step) return step;
    }
    return {};
  }

  // The next chunk of input in place of the one used up; empty at the end of the data.
  Result<void> next_chunk() {
    m_input.consume(m_chunk_size);
    auto chunk = m_input.available();
    if (!chunk) return std::unexpected(chunk.error());
    m_next = chunk->data();
    m_end = m_next + chunk->size();
    m_chunk_size = chunk->size();
    return {};
  }

  // Ensures at least `count` bits (at most 32) are buffered, taking whole bytes, never more
  // than 56 bits. Past the end of the data, zero bits are added and counted, so that using one
  // of them fails in `drop_bits`.
  Result<void> need_bits(int count) {
    while (m_bit_count < count) {
      m_bits &= (std::uint64_t{1} << m_bit_count) - 1;
      if (m_next == m_end) {
        if (auto chunk = next_chunk(); !chunk) return chunk;
        if (m_next == m_end) {
          m_bit_count += 8;
          m_padding_bits += 8;
          continue;
        }
      }
      while (m_bit_count <= 48 && m_next != m_end) {
        m_bits |= static_cast<std::uint64_t>(std::to_integer<std::uint8_t>(*m_next++))
                  << m_bit_count;
        m_bit_count += 8;
      }
    }
    return {};
  }

  Result<void> drop_bits(int count) {
    m_bits >>= count;
    m_bit_count -= count;
    if (m_bit_count < m_padding_bits) return truncated_data();
    return {};
  }

  Result<std::uint32_t> take_bits(int count) {
    if (count == 0) return 0;
    if (auto ready = need_bits(count); !ready) return std::unexpected(ready.error());
    const std::uint32_t value = low_bits(m_bits, count);
    if (auto dropped = drop_bits(count); !dropped) return std::unexpected(dropped.error());
    return value;
  }

  template <typename Table>
  Result<std::uint32_t> take_code(const Table& table) {
    if (auto ready = need_bits(huffman::max_code_length); !ready) {
      return std::unexpected(ready.error());
    }
    const std::uint32_t entry = table.lookup(m_bits);
    if ((entry & huffman::no_code) != 0) return damaged();
    if (auto dropped = drop_bits(code_bits(entry)); !dropped) {
      return std::unexpected(dropped.error());
    }
    return entry;
  }

  Result<void> read_block_header() {
    auto header = take_bits(3);
    if (!header) return std::unexpected(header.error());
    m_in_final_block = (*header & 1u) != 0;
    switch (*header >> 1) {
      case 0:
        return begin_stored_block();
      case 1:
        build_fixed_codes();
        m_state = State::huffman;
        return {};
      case 2:
        if (auto codes = read_dynamic_codes(); !codes) return codes;
        m_state = State::huffman;
        return {};
      default:
        return damaged();
    }
  }

  Result<void> begin_stored_block() {
    if (auto aligned = drop_bits(m_bit_count % 8); !aligned) return aligned;
    auto lengths = take_bits(32);
    if (!lengths) return std::unexpected(lengths.error());
    const std::uint32_t length = *lengths & 0xFFFF;
    if ((*lengths >> 16) != (~length & 0xFFFF)) return damaged();
    m_stored_left = length;
    m_state = State::stored;
    return {};
  }

  // The bytes already in the bit buffer one at a time, then straight from the input.
  Result<void> copy_stored() {
    if (m_stored_left == 0) {
      m_state = State::block_header;
      return {};
    }
    if (m_bit_count >= 8) {
      auto byte = take_bits(8);
      if (!byte) return std::unexpected(byte.error());
      m_buffer[m_head++] = static_cast<std::uint8_t>(*byte);
      --m_stored_left;
      return {};
    }
    // The stream is byte-aligned here, so the bit buffer is empty; what lies past its count
    // would be bytes now copied directly.
    m_bits = 0;
    if (m_next == m_end) {
      if (auto chunk = next_chunk(); !chunk) return chunk;
      if (m_next == m_end) return truncated_data();
    }
    const std::size_t count = std::min<std::size_t>(
        {m_stored_left, run_end - m_head, static_cast<std::size_t>(m_end - m_next)});
    std::memcpy(m_buffer.get() + m_head, m_next, count);
    m_next += count;
    m_head += count;
    m_stored_left -= count;
    return {};
  }

  void build_fixed_codes() {
    if (m_fixed_codes) return;
    std::array<std::uint8_t, 288> literal_lengths{};
    std::fill(literal_lengths.begin(), literal_lengths.begin() + 144, 8);
    std::fill(literal_lengths.begin() + 144, literal_lengths.begin() + 256, 9);
    std::fill(literal_lengths.begin() + 256, literal_lengths.begin() + 280, 7);
    std::fill(literal_lengths.begin() + 280, literal_lengths.end(), 8);
    std::array<std::uint8_t, 32> distance_lengths{};
    distance_lengths.fill(5);
    m_literals.build(literal_lengths, literal_length_entries);
    m_distances.build(distance_lengths, distance_entries);
    m_fixed_codes = true;
  }

  Result<void> read_dynamic_codes() {
    m_fixed_codes = false;
    auto counts = take_bits(14);
    if (!counts) return std::unexpected(counts.error());
    const std::size_t literal_count = (*counts & 0x1F) + 257;
    const std::size_t distance_count = ((*counts >> 5) & 0x1F) + 1;
    const std::size_t code_length_count = (*counts >> 10) + 4;

    std::array<std::uint8_t, 19> code_length_lengths{};
    for (std::size_t i = 0; i < code_length_count; ++i) {
      auto length = take_bits(3);
      if (!length) return std::unexpected(length.error());
      code_length_lengths[code_length_order[i]] = static_cast<std::uint8_t>(*length);
    }
    CodeLengthTable code_lengths;
    if (!code_lengths.build(code_length_lengths, code_length_entries)) return damaged();

    std::array<std::uint8_t, 288 + 32> lengths{};
    const std::size_t total = literal_count + distance_count;
    std::size_t filled = 0;
    while (filled < total) {
      auto entry = take_code(code_lengths);
      if (!entry) return std::unexpected(entry.error());
      const std::uint32_t symbol = value_of(*entry);
      if (symbol < 16) {
        lengths[filled++] = static_cast<std::uint8_t>(symbol);
        continue;
      }
      std::uint8_t value = 0;
      int repeat_bits = 7;
      std::uint32_t base = 11;
      if (symbol == 16) {
        if (filled == 0) return damaged();
        value = lengths[filled - 1];
        repeat_bits = 2;
        base = 3;
      } else if (symbol == 17) {
        repeat_bits = 3;
        base = 3;
      }
      auto repeat = take_bits(repeat_bits);
      if (!repeat) return std::unexpected(repeat.error());
      const std::size_t count = base + *repeat;
      if (filled + count > total) return damaged();
      std::fill_n(lengths.begin() + filled, count, value);
      filled += count;
    }
    // Without a code for the end of the block, the block could never end.
    if (lengths[256] == 0) return damaged();
    if (!m_literals.build(std::span(lengths).first(literal_count), literal_length_entries)) {
      return damaged();
    }
    if (!m_distances.build(std::span(lengths).subspan(literal_count, distance_count),
                           distance_entries)) {
      return damaged();
    }
    return {};
  }

  // One symbol, reading the input byte by byte: near the end of a chunk or of the data.
  Result<void> decode_symbol() {
    auto entry = take_code(m_literals);
    if (!entry) return std::unexpected(entry.error());
    if ((*entry & huffman::literal) != 0) {
      m_buffer[m_head++] = static_cast<std::uint8_t>(value_of(*entry));
      return {};
    }
    if ((*entry & huffman::end_of_block) != 0) {
      m_state = State::block_header;
      return {};
    }
    auto length_bits = take_bits(extra_bits(*entry));
    if (!length_bits) return std::unexpected(length_bits.error());
    auto distance_entry = take_code(m_distances);
    if (!distance_entry) return std::unexpected(distance_entry.error());
    auto distance_bits = take_bits(extra_bits(*distance_entry));
    if (!distance_bits) return std::unexpected(distance_bits.error());
    const std::uint32_t distance = value_of(*distance_entry) + *distance_bits;
    if (distance > m_head) return damaged();
    m_match_length = value_of(*entry) + *length_bits;
    m_match_distance = distance;
    return {};
  }

  // Symbols until the block ends, `limit` is reached, or fewer than `fast_input_margin` bytes
  // of the chunk are left. A match longer than the room left is finished by the next run.
  Result<void> decode_fast(std::uint8_t* const limit) {
    std::uint64_t bits = m_bits;
    int bit_count = m_bit_count;
    const std::byte* next = m_next;
    std::uint8_t* const begin = m_buffer.get();
    std::uint8_t* out = begin + m_head;
    const std::byte* const end = m_end;
    Result<void> result;
    while (out < limit && end - next >= fast_input_margin) {
      refill(bits, bit_count, next);
      // Literals first: most are found in the main table.
      std::uint32_t entry = m_literals.main_entry(bits);
      if ((entry & huffman::literal) != 0) {
        bits >>= code_bits(entry);
        bit_count -= code_bits(entry);
        *out++ = static_cast<std::uint8_t>(value_of(entry));
        if (out == limit) break;
        // A second symbol from the same refill: 56 bits cover two codes and a length's extra
        // bits, and the refill before the distance stays within the input margin.
        entry = m_literals.main_entry(bits);
        if ((entry & huffman::literal) != 0) {
          bits >>= code_bits(entry);
          bit_count -= code_bits(entry);
          *out++ = static_cast<std::uint8_t>(value_of(entry));
          continue;
        }
      }
      if ((entry & huffman::link) != 0) entry = m_literals.sub_entry(entry, bits);
      bits >>= code_bits(entry);
      bit_count -= code_bits(entry);
      if ((entry & huffman::literal) != 0) {
        *out++ = static_cast<std::uint8_t>(value_of(entry));
        continue;
      }
      if ((entry & (huffman::end_of_block | huffman::no_code)) != 0) {
        if ((entry & huffman::no_code) != 0) {
          result = damaged();
        } else {
          m_state = State::block_header;
        }
        break;
      }
      // A length takes at most 15 + 16 bits and a distance 15 + 14.
      const std::uint32_t length = value_of(entry) + low_bits(bits, extra_bits(entry));
      bits >>= extra_bits(entry);
      bit_count -= extra_bits(entry);
      if (bit_count < 29) refill(bits, bit_count, next);
      const std::uint32_t distance_entry = m_distances.lookup(bits);
      if ((distance_entry & huffman::no_code) != 0) {
        result = damaged();
        break;
      }
      bits >>= code_bits(distance_entry);
      bit_count -= code_bits(distance_entry);
      const std::uint32_t distance =
          value_of(distance_entry) + low_bits(bits, extra_bits(distance_entry));
      bits >>= extra_bits(distance_entry);
      bit_count -= extra_bits(distance_entry);
      if (distance > static_cast<std::size_t>(out - begin)) {
        result = damaged();
        break;
      }
      const auto room = static_cast<std::size_t>(limit - out);
      if (length > room) {
        copy_match(out, distance, room);
        out = limit;
        m_match_length = length - static_cast<std::uint32_t>(room);
        m_match_distance = distance;
        break;
      }
      copy_match(out, distance, length);
      out += length;
    }
    m_bits = bits;
    m_bit_count = bit_count;
    m_next = next;
    m_head = static_cast<std::size_t>(out - begin);
    return result;
  }

  CompressedInput m_input;
  const std::byte* m_next = nullptr;
  const std::byte* m_end = nullptr;
  std::size_t m_chunk_size = 0;
  std::uint64_t m_bits = 0;
  int m_bit_count = 0;
  int m_padding_bits = 0;

  // History then new output; [m_given, m_head) is decoded but not handed out yet.
  std::unique_ptr<std::uint8_t[]> m_buffer;
  std::size_t m_head = 0;
  std::size_t m_given = 0;
  std::uint32_t m_match_length = 0;
  std::uint32_t m_match_distance = 0;

  State m_state = State::block_header;
  std::string m_failure;          // once the stream failed, it fails again
  bool m_in_final_block = false;  // the block under way is the stream's last
  bool m_fixed_codes = false;     // the tables hold the fixed codes
  std::uint32_t m_stored_left = 0;
  LiteralLengthTable m_literals;
  DistanceTable m_distances;
};

}  // namespace

std::unique_ptr<Decoder> make_deflate64_decoder(CompressedInput input) {
  return std::make_unique<Deflate64Decoder>(std::move(input));
}

}  // namespace ornaway::zip
