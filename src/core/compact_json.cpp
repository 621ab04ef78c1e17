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

namespace ornaway::core {

namespace {

// The written text grows at the end only; objects whose keys came out of order are rewritten in
// place once they are closed.
class Output {
 public:
  explicit Output(std::size_t expected) { m_text.resize(expected); }

  std::size_t size() const { return m_size; }
  std::string_view view(std::size_t begin, std::size_t end) const {
    return std::string_view(m_text).substr(begin, end - begin);
  }

  void put(char c) {
    if (m_size == m_text.size()) grow(1);
    m_text[m_size++] = c;
  }
  void put(const char* data, std::size_t length) {
    if (length > m_text.size() - m_size) grow(length);
    std::memcpy(m_text.data() + m_size, data, length);
    m_size += length;
  }
  void put(std::string_view text) { put(text.data(), text.size()); }

  /// Everything from `begin` on is replaced by `text`.
  void replace_tail(std::size_t begin, std::string_view text) {
    m_size = begin;
    put(text);
  }

  std::string take() && {
    m_text.resize(m_size);
    return std::move(m_text);
  }

 private:
  void grow(std::size_t more) { m_text.resize(std::max(2 * m_text.size(), m_size + more)); }

  std::string m_text;
  std::size_t m_size = 0;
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

// The length of the well-formed UTF-8 character that starts at `at` (its first byte 0x80 or
// more), or 0: no overlong form, no surrogate, nothing past U+10FFFF.
std::size_t utf8_length(const unsigned char* at, const unsigned char* end) {
  const unsigned char lead = at[0];
  std::size_t length = 0;
  unsigned char second_low = 0x80;
  unsigned char second_high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) second_low = 0xA0;
    if (lead == 0xED) second_high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) second_low = 0x90;
    if (lead == 0xF4) second_high = 0x8F;
  } else {
    return 0;
  }
  if (static_cast<std::size_t>(end - at) < length) return 0;
  if (at[1] < second_low || at[1] > second_high) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if (at[i] < 0x80 || at[i] > 0xBF) return 0;
  }
  return length;
}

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

class Compactor {
 public:
  explicit Compactor(std::string_view text)
      : m_at(text.data()), m_end(text.data() + text.size()), m_output(text.size() + 64) {}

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
    const std::size_t begin = m_members[first].begin;
    const auto members = std::span(m_members).subspan(first);
    std::stable_sort(
        members.begin(), members.end(),
        [this](const Member& left, const Member& right) { return key_less(left, right); });
    m_scratch.clear();
    for (std::size_t i = 0; i < members.size(); ++i) {
      if (i + 1 < members.size() && !key_less(members[i], members[i + 1])) continue;
      if (!m_scratch.empty()) m_scratch += ',';
      m_scratch += m_output.view(members[i].begin, members[i].end);
    }
    m_output.replace_tail(begin, m_scratch);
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
        const std::size_t length = utf8_length(at, end);
        if (length == 0) return false;
        at += length;
        continue;
      }
      m_output.put(reinterpret_cast<const char*>(run), static_cast<std::size_t>(at - run));
      if (*at == '"') {
        m_at = reinterpret_cast<const char*>(at + 1);
        m_output.put('"');
        return true;
      }
      if (*at != '\\') return false;  // a control character
      m_at = reinterpret_cast<const char*>(at + 1);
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

  const char* m_at;
  const char* m_end;
  Output m_output;
  // The members of the objects still open, innermost last.
  std::vector<Member> m_members;
  std::string m_scratch;
};

}  // namespace

std::optional<std::string> compact_json(std::string_view text) { return Compactor(text).run(); }

}  // namespace ornaway::core
