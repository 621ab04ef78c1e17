// Deflate64 (method 9): DEFLATE with a 64 KiB window, length code 285 carrying 16 extra bits
// (lengths 3 to 65538) and distance codes 30 and 31 (up to 65536 back). zlib does not read it,
// so this is a decoder of our own: a pull decoder that stops whenever the output is full and
// resumes from its state on the next call.

#include <array>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "zip/decoder.h"

namespace ornaway::zip {

namespace {

constexpr int max_code_length = 15;
constexpr int fast_bits = 10;
constexpr std::size_t window_size = 65536;
constexpr std::size_t window_mask = window_size - 1;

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

// A canonical Huffman code: a table for codes of up to `fast_bits` bits, read least significant
// bit first as DEFLATE packs them, and a bit-by-bit walk for the longer ones.
class HuffmanCode {
 public:
  // False when the lengths over-subscribe the code. Incomplete codes are accepted; reading one
  // of their missing codes fails in `decode`.
  bool build(std::span<const std::uint8_t> lengths) {
    m_counts.fill(0);
    for (const std::uint8_t length : lengths) ++m_counts[length];
    m_counts[0] = 0;
    int left = 1;
    for (int length = 1; length <= max_code_length; ++length) {
      left = 2 * left - m_counts[length];
      if (left < 0) return false;
    }
    std::array<std::uint16_t, max_code_length + 1> offsets{};
    for (int length = 1; length < max_code_length; ++length) {
      offsets[length + 1] = offsets[length] + m_counts[length];
    }
    m_symbols.resize(lengths.size());
    for (std::size_t symbol = 0; symbol < lengths.size(); ++symbol) {
      if (lengths[symbol] != 0) m_symbols[offsets[lengths[symbol]]++] = symbol;
    }

    m_fast.fill({});
    std::uint32_t code = 0;
    std::size_t index = 0;
    for (int length = 1; length <= fast_bits; ++length) {
      for (int i = 0; i < m_counts[length]; ++i, ++code, ++index) {
        std::uint32_t reversed = 0;
        for (int bit = 0; bit < length; ++bit)
          reversed |= ((code >> bit) & 1u) << (length - 1 - bit);
        for (std::uint32_t fill = reversed; fill < m_fast.size(); fill += 1u << length) {
          m_fast[fill] = {m_symbols[index], static_cast<std::uint8_t>(length)};
        }
      }
      code <<= 1;
    }
    return true;
  }

  // The symbol whose code begins `bits` (at least `max_code_length` valid bits, zero-padded
  // past the end of the data) and its length, or length 0 when no code matches.
  std::pair<std::uint16_t, int> decode(std::uint32_t bits) const {
    const FastEntry entry = m_fast[bits & (m_fast.size() - 1)];
    if (entry.length != 0) return {entry.symbol, entry.length};
    int code = 0, first = 0, index = 0;
    for (int length = 1; length <= max_code_length; ++length) {
      code |= static_cast<int>((bits >> (length - 1)) & 1u);
      const int count = m_counts[length];
      if (code - first < count) return {m_symbols[index + code - first], length};
      index += count;
      first = (first + count) << 1;
      code <<= 1;
    }
    return {0, 0};
  }

 private:
  struct FastEntry {
    std::uint16_t symbol = 0;
    std::uint8_t length = 0;
  };
  std::array<int, max_code_length + 1> m_counts{};
  std::vector<std::uint16_t> m_symbols;
  std::array<FastEntry, 1u << fast_bits> m_fast{};
};

class Deflate64Decoder final : public Decoder {
 public:
  explicit Deflate64Decoder(CompressedInput input)
      : m_input(std::move(input)), m_window(window_size) {}

  Result<std::size_t> decode(std::span<std::byte> output) override {
    std::size_t produced = 0;
    const auto emit = [&](std::uint8_t byte) {
      m_window[m_position & window_mask] = byte;
      ++m_position;
      output[produced++] = static_cast<std::byte>(byte);
    };
    while (produced < output.size()) {
      if (m_match_length > 0) {
        const std::size_t count = std::min<std::size_t>(m_match_length, output.size() - produced);
        for (std::size_t i = 0; i < count; ++i) {
          emit(m_window[(m_position - m_match_distance) & window_mask]);
        }
        m_match_length -= count;
        continue;
      }
      switch (m_state) {
        case State::block_header: {
          if (m_in_final_block) {
            m_state = State::done;
            break;
          }
          if (auto header = read_block_header(); !header) return std::unexpected(header.error());
          break;
        }
        case State::stored: {
          if (m_stored_left == 0) {
            end_block();
            break;
          }
          auto byte = take_bits(8);
          if (!byte) return std::unexpected(byte.error());
          emit(static_cast<std::uint8_t>(*byte));
          --m_stored_left;
          break;
        }
        case State::huffman: {
          if (auto step = decode_symbol(emit); !step) return std::unexpected(step.error());
          break;
        }
        case State::done:
          return produced;
      }
    }
    return produced;
  }

 private:
  enum class State { block_header, stored, huffman, done };

  static std::unexpected<std::string> damaged() { return invalid("damaged Deflate64 data"); }

  // Ensures at least `count` bits (at most 56) are buffered. Past the end of the data, zero bits
  // are added and counted, so that using one of them fails in `drop_bits`.
  Result<void> need_bits(int count) {
    while (m_bit_count < count) {
      if (m_next == m_end) {
        m_input.consume(m_chunk_size);
        auto chunk = m_input.available();
        if (!chunk) return std::unexpected(chunk.error());
        m_next = chunk->data();
        m_end = m_next + chunk->size();
        m_chunk_size = chunk->size();
        if (chunk->empty()) {
          m_bit_count += 8;
          m_padding_bits += 8;
          continue;
        }
      }
      while (m_bit_count <= 56 && m_next != m_end) {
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
    const auto value = static_cast<std::uint32_t>(m_bits & ((std::uint64_t{1} << count) - 1));
    if (auto dropped = drop_bits(count); !dropped) return std::unexpected(dropped.error());
    return value;
  }

  Result<std::uint16_t> take_symbol(const HuffmanCode& code) {
    if (auto ready = need_bits(max_code_length); !ready) return std::unexpected(ready.error());
    const auto [symbol, length] = code.decode(static_cast<std::uint32_t>(m_bits));
    if (length == 0) return damaged();
    if (auto dropped = drop_bits(length); !dropped) return std::unexpected(dropped.error());
    return symbol;
  }

  void end_block() { m_state = State::block_header; }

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

  void build_fixed_codes() {
    std::array<std::uint8_t, 288> literal_lengths{};
    std::fill(literal_lengths.begin(), literal_lengths.begin() + 144, 8);
    std::fill(literal_lengths.begin() + 144, literal_lengths.begin() + 256, 9);
    std::fill(literal_lengths.begin() + 256, literal_lengths.begin() + 280, 7);
    std::fill(literal_lengths.begin() + 280, literal_lengths.end(), 8);
    std::array<std::uint8_t, 32> distance_lengths{};
    distance_lengths.fill(5);
    m_literals.build(literal_lengths);
    m_distances.build(distance_lengths);
  }

  Result<void> read_dynamic_codes() {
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
    HuffmanCode code_lengths;
    if (!code_lengths.build(code_length_lengths)) return damaged();

    std::array<std::uint8_t, 288 + 32> lengths{};
    const std::size_t total = literal_count + distance_count;
    std::size_t filled = 0;
    while (filled < total) {
      auto symbol = take_symbol(code_lengths);
      if (!symbol) return std::unexpected(symbol.error());
      if (*symbol < 16) {
        lengths[filled++] = static_cast<std::uint8_t>(*symbol);
        continue;
      }
      std::uint8_t value = 0;
      int extra_bits = 7;
      std::uint32_t base = 11;
      if (*symbol == 16) {
        if (filled == 0) return damaged();
        value = lengths[filled - 1];
        extra_bits = 2;
        base = 3;
      } else if (*symbol == 17) {
        extra_bits = 3;
        base = 3;
      }
      auto repeat = take_bits(extra_bits);
      if (!repeat) return std::unexpected(repeat.error());
      const std::size_t count = base + *repeat;
      if (filled + count > total) return damaged();
      std::fill_n(lengths.begin() + filled, count, value);
      filled += count;
    }
    // Without a code for the end of the block, the block could never end.
    if (lengths[256] == 0) return damaged();
    if (!m_literals.build(std::span(lengths).first(literal_count))) return damaged();
    if (!m_distances.build(std::span(lengths).subspan(literal_count, distance_count))) {
      return damaged();
    }
    return {};
  }

  template <typename Emit>
  Result<void> decode_symbol(Emit& emit) {
    auto symbol = take_symbol(m_literals);
    if (!symbol) return std::unexpected(symbol.error());
    if (*symbol < 256) {
      emit(static_cast<std::uint8_t>(*symbol));
      return {};
    }
    if (*symbol == 256) {
      end_block();
      return {};
    }
    const std::size_t length_code = *symbol - 257;
    if (length_code >= length_base.size()) return damaged();
    auto length_bits = take_bits(length_extra[length_code]);
    if (!length_bits) return std::unexpected(length_bits.error());
    auto distance_code = take_symbol(m_distances);
    if (!distance_code) return std::unexpected(distance_code.error());
    auto distance_bits = take_bits(distance_extra[*distance_code]);
    if (!distance_bits) return std::unexpected(distance_bits.error());
    const std::uint32_t distance = distance_base[*distance_code] + *distance_bits;
    if (distance > m_position) return damaged();
    m_match_length = length_base[length_code] + *length_bits;
    m_match_distance = distance;
    return {};
  }

  CompressedInput m_input;
  const std::byte* m_next = nullptr;
  const std::byte* m_end = nullptr;
  std::size_t m_chunk_size = 0;
  std::uint64_t m_bits = 0;
  int m_bit_count = 0;
  int m_padding_bits = 0;

  std::vector<std::uint8_t> m_window;
  std::uint64_t m_position = 0;
  std::uint32_t m_match_length = 0;
  std::uint32_t m_match_distance = 0;

  State m_state = State::block_header;
  bool m_in_final_block = false;  // the block under way is the stream's last
  std::uint32_t m_stored_left = 0;
  HuffmanCode m_literals;
  HuffmanCode m_distances;
};

}  // namespace

std::unique_ptr<Decoder> make_deflate64_decoder(CompressedInput input) {
  return std::make_unique<Deflate64Decoder>(std::move(input));
}

}  // namespace ornaway::zip
