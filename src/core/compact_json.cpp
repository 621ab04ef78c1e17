#include "core/compact_json.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <nlohmann/json.hpp>
#include <span>
#include <vector>

#include "base/utf8.h"

namespace ornaway::core {

namespace {

// The written text, first over the text being read, behind the reading: compact text is never
// longer than what it was read from, but for a few numbers ("1e5" is written "100000.0"). When
// one of those would overtake the reading, the text moves to a buffer of its own. A large answer
// thus costs no second buffer, whose fresh pages cost more than the rest of the work.
class Output {
 public:
  Output(std::string& text, const char* const& reading)
      : m_read_text(text), m_reading(reading), m_data(text.data()) {}

  std::size_t size() const { return m_size; }
  char* data() { return m_data; }
  std::string_view view(std::size_t begin, std::size_t end) const {
    return std::string_view(m_data + begin, end - begin);
  }

  void put(char c) { put(&c, 1); }
  void put(std::string_view text) { put(text.data(), text.size()); }
  void put(const char* data, std::size_t length) {
    if (!m_in_own_buffer) {
      if (length <= static_cast<std::size_t>(m_reading - m_data) - m_size) {
        if (data != m_data + m_size) std::memmove(m_data + m_size, data, length);
        m_size += length;
        return;
      }
      m_own.reserve(m_read_text.size() + length);
      m_own.assign(m_data, m_size);
      m_in_own_buffer = true;
    }
    m_own.append(data, length);
    m_data = m_own.data();
    m_size = m_own.size();
  }

  /// Drops what was written from `size` on.
  void truncate(std::size_t size) {
    m_size = size;
    if (m_in_own_buffer) m_own.resize(size);
  }

  std::string take() && {
    if (m_in_own_buffer) return std::move(m_own);
    m_read_text.resize(m_size);
    return std::move(m_read_text);
  }

 private:
  std::string& m_read_text;
  const char* const& m_reading;
  char* m_data;
  std::size_t m_size = 0;
  bool m_in_own_buffer = false;
  std::string m_own;
};

// Whether any of the eight bytes of `word` ends a plain run of string text: a quote, a backslash,
// a control character or a byte of a multi-byte character. It may also answer yes for a plain
// byte that follows one of those; never no when there is one.
constexpr bool has_special_byte(std::uint64_t word) {
  constexpr std::uint64_t ones = 0x0101010101010101;
  constexpr std::uint64_t highs = 0x8080808080808080;
  const auto has_zero = [](std::uint64_t value) { return (value - ones) & ~value & highs; };
  return ((word & highs) | has_zero(word ^ (ones * '"')) | has_zero(word ^ (ones * '\\')) |
          ((word - ones * 0x20) & ~word & highs)) != 0;
}

constexpr bool is_plain(unsigned char c) { return c >= 0x20 && c < 0x80 && c != '"' && c != '\\'; }

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// An object member as written: the key with its quotes, then ':' and the value.
struct Member {
  std::size_t begin = 0;
  std::size_t key_end = 0;
  std::size_t end = 0;
  bool key_escaped = false;
};

// The text of a key as written back to the characters it stands for (only the escapes that
// `Compactor::put_code_point` writes can occur).
std::string unescape_written(std::string_view written) {
  std::string text;
  for (std::size_t at = 0; at < written.size(); ++at) {
    if (written[at] != '\\') {
      text += written[at];
      continue;
    }
    switch (written[++at]) {
      case 'b':
        text += '\b';
        break;
      case 'f':
        text += '\f';
        break;
      case 'n':
        text += '\n';
        break;
      case 'r':
        text += '\r';
        break;
      case 't':
        text += '\t';
        break;
      case 'u':
        text += static_cast<char>(hex_digit(written[at + 3]) * 16 + hex_digit(written[at + 4]));
        at += 4;
        break;
      default:  // '"' or '\\'
        text += written[at];
    }
  }
  return text;
}

// Up to this many members, an object whose keys came out of order is put in order where it
// stands; a larger one is written again through a copy.
constexpr std::size_t members_moved_in_place = 16;

class Compactor {
 public:
  explicit Compactor(std::string text)
      : m_text(std::move(text)),
        m_at(m_text.data()),
        m_end(m_text.data() + m_text.size()),
        m_output(m_text, m_at) {}

  std::optional<std::string> run() && {
    skip_space();
    if (!value(0)) return std::nullopt;
    skip_space();
    // nlohmann::json, which the launcher used to read answers with, ends the text at a NUL
    // character there; the answers it took are still taken.
    if (m_at != m_end && *m_at != '\0') return std::nullopt;
    return std::move(m_output).take();
  }

 private:
  void skip_space() {
    while (m_at != m_end && (*m_at == ' ' || *m_at == '\n' || *m_at == '\r' || *m_at == '\t')) {
      ++m_at;
    }
  }

  // `open` is the number of arrays and objects around the value.
  bool value(int open) {
    if (m_at == m_end) return false;
    switch (*m_at) {
      case '{':
        return open < DEEPEST_ANSWER_NESTING && object(open + 1);
      case '[':
        return open < DEEPEST_ANSWER_NESTING && array(open + 1);
      case '"': {
        bool escaped = false;
        return string(escaped);
      }
      case 't':
        return literal("true");
      case 'f':
        return literal("false");
      case 'n':
        return literal("null");
      default:
        return number();
    }
  }

  bool literal(std::string_view word) {
    if (static_cast<std::size_t>(m_end - m_at) < word.size() ||
        std::string_view(m_at, word.size()) != word) {
      return false;
    }
    m_at += word.size();
    m_output.put(word);
    return true;
  }

  bool array(int open) {
    ++m_at;
    m_output.put('[');
    skip_space();
    if (m_at != m_end && *m_at == ']') {
      ++m_at;
      m_output.put(']');
      return true;
    }
    for (;;) {
      if (!value(open)) return false;
      skip_space();
      if (m_at == m_end) return false;
      const char next = *m_at++;
      if (next == ']') break;
      if (next != ',') return false;
      m_output.put(',');
      skip_space();
    }
    m_output.put(']');
    return true;
  }

  bool object(int open) {
    ++m_at;
    m_output.put('{');
    skip_space();
    if (m_at != m_end && *m_at == '}') {
      ++m_at;
      m_output.put('}');
      return true;
    }
    const std::size_t first = m_members.size();
    bool in_order = true;
    for (;;) {
      if (m_at == m_end || *m_at != '"') return false;
      Member member;
      member.begin = m_output.size();
      if (!string(member.key_escaped)) return false;
      member.key_end = m_output.size();
      skip_space();
      if (m_at == m_end || *m_at != ':') return false;
      ++m_at;
      m_output.put(':');
      skip_space();
      if (!value(open)) return false;
      member.end = m_output.size();
      if (in_order && m_members.size() > first) in_order = key_less(m_members.back(), member);
      m_members.push_back(member);
      skip_space();
      if (m_at == m_end) return false;
      const char next = *m_at++;
      if (next == '}') break;
      if (next != ',') return false;
      m_output.put(',');
      skip_space();
    }
    if (!in_order) sort_members(first);
    m_members.resize(first);
    m_output.put('}');
    return true;
  }

  std::string_view key_text(const Member& member) const {
    return m_output.view(member.begin + 1, member.key_end - 1);
  }

  bool key_less(const Member& left, const Member& right) const {
    if (!left.key_escaped && !right.key_escaped) return key_text(left) < key_text(right);
    return unescape_written(key_text(left)) < unescape_written(key_text(right));
  }

  // Writes the members from `first` on again, in byte order of their keys, each repeated key with
  // the last of its values.
  void sort_members(std::size_t first) {
    const auto members = std::span(m_members).subspan(first);
    std::vector<std::size_t> order(members.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](std::size_t left, std::size_t right) {
      return key_less(members[left], members[right]);
    });
    std::vector<std::size_t> kept;
    for (std::size_t i = 0; i < order.size(); ++i) {
      if (i + 1 == order.size() || key_less(members[order[i]], members[order[i + 1]])) {
        kept.push_back(order[i]);
      }
    }
    const std::size_t begin = members.front().begin;
    if (members.size() > members_moved_in_place) {
      m_scratch.clear();
      for (const std::size_t member : kept) {
        if (!m_scratch.empty()) m_scratch += ',';
        m_scratch += m_output.view(members[member].begin, members[member].end);
      }
      m_output.truncate(begin);
      m_output.put(m_scratch);
      return;
    }
    // A few members are moved into place one after the other, so that the object needs no copy
    // of its own: each is swapped with what stands before it, the smaller of the two copied aside.
    // A comma after the last one makes every member a block of the same form.
    m_output.put(',');
    std::vector<std::size_t> places;
    for (const Member& member : members) places.push_back(member.begin);
    std::size_t next = begin;
    for (const std::size_t member : kept) {
      const std::size_t length = members[member].end + 1 - members[member].begin;
      const std::size_t place = places[member];
      if (place != next) {
        rotate(next, place, place + length);
        for (std::size_t& other : places) {
          if (other >= next && other < place) other += length;
        }
        places[member] = next;
      }
      next += length;
    }
    m_output.truncate(next - 1);
  }

  // Swaps the written text [begin, middle) with [middle, end).
  void rotate(std::size_t begin, std::size_t middle, std::size_t end) {
    char* const text = m_output.data();
    const std::size_t left = middle - begin;
    const std::size_t right = end - middle;
    if (left <= right) {
      m_scratch.assign(text + begin, left);
      std::memmove(text + begin, text + middle, right);
      std::memcpy(text + begin + right, m_scratch.data(), left);
    } else {
      m_scratch.assign(text + middle, right);
      std::memmove(text + begin + right, text + begin, left);
      std::memcpy(text + begin, m_scratch.data(), right);
    }
  }

  // A string, written with only the escapes it needs; `escaped` tells whether it has one.
  bool string(bool& escaped) {
    ++m_at;
    m_output.put('"');
    const auto* at = reinterpret_cast<const unsigned char*>(m_at);
    const auto* const end = reinterpret_cast<const unsigned char*>(m_end);
    const auto* run = at;
    for (;;) {
      std::uint64_t word = 0;
      while (end - at >= 8 && (std::memcpy(&word, at, 8), !has_special_byte(word))) at += 8;
      while (at != end && is_plain(*at)) ++at;
      if (at == end) return false;
      if (*at >= 0x80) {
        const int length = utf8_sequence_length(
            {reinterpret_cast<const char*>(at), static_cast<std::size_t>(end - at)});
        if (length < 0) return false;
        at += length;
        continue;
      }
      if (*at != '"' && *at != '\\') return false;  // a control character
      m_at = reinterpret_cast<const char*>(at + 1);
      m_output.put(reinterpret_cast<const char*>(run), static_cast<std::size_t>(at - run));
      if (*at == '"') {
        m_output.put('"');
        return true;
      }
      if (!escape(escaped)) return false;
      at = reinterpret_cast<const unsigned char*>(m_at);
      run = at;
    }
  }

  // The escape after a backslash.
  bool escape(bool& escaped) {
    if (m_at == m_end) return false;
    const char kind = *m_at++;
    switch (kind) {
      case '"':
      case '\\':
      case '/':
        put_code_point(static_cast<unsigned char>(kind), escaped);
        return true;
      case 'b':
        put_code_point('\b', escaped);
        return true;
      case 'f':
        put_code_point('\f', escaped);
        return true;
      case 'n':
        put_code_point('\n', escaped);
        return true;
      case 'r':
        put_code_point('\r', escaped);
        return true;
      case 't':
        put_code_point('\t', escaped);
        return true;
      case 'u':
        break;
      default:
        return false;
    }
    std::uint32_t code = 0;
    if (!hex4(code)) return false;
    if (code >= 0xDC00 && code <= 0xDFFF) return false;
    if (code >= 0xD800 && code <= 0xDBFF) {
      std::uint32_t low = 0;
      if (m_end - m_at < 2 || m_at[0] != '\\' || m_at[1] != 'u') return false;
      m_at += 2;
      if (!hex4(low) || low < 0xDC00 || low > 0xDFFF) return false;
      code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
    }
    put_code_point(code, escaped);
    return true;
  }

  bool hex4(std::uint32_t& code) {
    if (m_end - m_at < 4) return false;
    for (int i = 0; i < 4; ++i) {
      const int digit = hex_digit(*m_at++);
      if (digit < 0) return false;
      code = code * 16 + static_cast<std::uint32_t>(digit);
    }
    return true;
  }

  void put_code_point(std::uint32_t code, bool& escaped) {
    constexpr std::string_view hex = "0123456789abcdef";
    const auto put_escape = [&](std::string_view text) {
      m_output.put(text);
      escaped = true;
    };
    switch (code) {
      case '"':
        return put_escape("\\\"");
      case '\\':
        return put_escape("\\\\");
      case '\b':
        return put_escape("\\b");
      case '\f':
        return put_escape("\\f");
      case '\n':
        return put_escape("\\n");
      case '\r':
        return put_escape("\\r");
      case '\t':
        return put_escape("\\t");
      default:
        break;
    }
    if (code < 0x20) {
      const std::array<char, 6> text{'\\', 'u', '0', '0', hex[code >> 4], hex[code & 0xF]};
      return put_escape(std::string_view(text.data(), text.size()));
    }
    std::array<char, 4> bytes{};
    std::size_t length = 0;
    if (code < 0x80) {
      bytes[length++] = static_cast<char>(code);
    } else if (code < 0x800) {
      bytes[length++] = static_cast<char>(0xC0 | (code >> 6));
      bytes[length++] = static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
      bytes[length++] = static_cast<char>(0xE0 | (code >> 12));
      bytes[length++] = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      bytes[length++] = static_cast<char>(0x80 | (code & 0x3F));
    } else {
      bytes[length++] = static_cast<char>(0xF0 | (code >> 18));
      bytes[length++] = static_cast<char>(0x80 | ((code >> 12) & 0x3F));
      bytes[length++] = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      bytes[length++] = static_cast<char>(0x80 | (code & 0x3F));
    }
    m_output.put(bytes.data(), length);
  }

  bool number() {
    const char* const start = m_at;
    const auto digits = [this] {
      const char* const first = m_at;
      while (m_at != m_end && *m_at >= '0' && *m_at <= '9') ++m_at;
      return m_at != first;
    };
    const bool negative = *m_at == '-';
    if (negative) ++m_at;
    if (m_at == m_end) return false;
    if (*m_at == '0') {
      ++m_at;
    } else if (!digits()) {
      return false;
    }
    bool integer = true;
    if (m_at != m_end && *m_at == '.') {
      ++m_at;
      if (!digits()) return false;
      integer = false;
    }
    if (m_at != m_end && (*m_at == 'e' || *m_at == 'E')) {
      ++m_at;
      if (m_at != m_end && (*m_at == '+' || *m_at == '-')) ++m_at;
      if (!digits()) return false;
      integer = false;
    }
    const std::string_view token(start, static_cast<std::size_t>(m_at - start));
    if (integer && fits_64_bits(token.substr(negative ? 1 : 0), negative)) {
      m_output.put(token == "-0" ? std::string_view("0") : token);
      return true;
    }
    return put_double(token);
  }

  // Whether the digits (no sign, no leading zero) fit a signed 64-bit integer when negative, an
  // unsigned one otherwise.
  static bool fits_64_bits(std::string_view digits, bool negative) {
    const std::string_view limit = negative ? "9223372036854775808" : "18446744073709551615";
    return digits.size() < limit.size() || (digits.size() == limit.size() && digits <= limit);
  }

  bool put_double(std::string_view token) {
    double value = 0;
    const auto [end, error] = std::from_chars(token.data(), token.data() + token.size(), value);
    if (error == std::errc::result_out_of_range) {
      // Too large, which is refused, or so small that it rounds to zero or to a subnormal number,
      // which is kept: nlohmann::json tells which, with the value it gives, for these rare texts.
      const auto parsed = nlohmann::json::parse(token, nullptr, false);
      if (!parsed.is_number_float()) return false;
      value = parsed.get<double>();
    } else if (error != std::errc() || end != token.data() + token.size()) {
      return false;
    }
    if (!std::isfinite(value)) return false;
    // nlohmann::json's own writing of a double, so that the text is the one it gives.
    std::array<char, 64> text{};
    const char* const written =
        nlohmann::detail::to_chars(text.data(), text.data() + text.size(), value);
    m_output.put(text.data(), static_cast<std::size_t>(written - text.data()));
    return true;
  }

  std::string m_text;
  const char* m_at;
  const char* m_end;
  Output m_output;
  // The members of the objects still open, innermost last.
  std::vector<Member> m_members;
  std::string m_scratch;
};

}  // namespace

std::optional<std::string> compact_json(std::string text) {
  return Compactor(std::move(text)).run();
}

}  // namespace ornaway::core
