/*
 * Converts text between UTF-8 and UTF-16 one code point at a time: each direction decodes the next
 * character from its input and hands it to the append helper of the other form. Malformed input
 * does not stop a conversion; it leaves U+FFFD in the result and reading goes on after it.
 */
#include "base/utf16.h"

#include "base/utf8.h"

namespace ornaway {

namespace {

constexpr char32_t replacement_character = 0xFFFD;

void append_utf8(std::string& out, char32_t code_point) {
  if (code_point < 0x80) {
    out += static_cast<char>(code_point);
  } else if (code_point < 0x800) {
    out += static_cast<char>(0xC0 | (code_point >> 6));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  } else if (code_point < 0x10000) {
    out += static_cast<char>(0xE0 | (code_point >> 12));
    out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code_point >> 18));
    out += static_cast<char>(0x80 | ((code_point >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  }
}

void append_utf16(std::u16string& out, char32_t code_point) {
  if (code_point < 0x10000) {
    out += static_cast<char16_t>(code_point);
  } else {
    // The 20 bits left after the subtraction are split into two tens: U+1F600 leaves 0xF600, whose
    // halves 0x3D and 0x200 give the pair D83D DE00.
    code_point -= 0x10000;
    out += static_cast<char16_t>(0xD800 + (code_point >> 10));
    out += static_cast<char16_t>(0xDC00 + (code_point & 0x3FF));
  }
}

bool is_high_surrogate(char32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool is_low_surrogate(char32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

}  // namespace

std::u16string utf16_from_utf8(std::string_view text) {
  std::u16string result;
  // Enough for the whole result: a character never takes more UTF-16 units than UTF-8 bytes.
  result.reserve(text.size());
  while (!text.empty()) {
    const int length = utf8_sequence_length(text);
    if (length < 0) {
      append_utf16(result, replacement_character);
      text.remove_prefix(static_cast<std::size_t>(-length));
      continue;
    }
    // The mask undoes the sign extension of a signed `char`: 0xE2 stays 0xE2 instead of becoming
    // 0xFFFFFFE2.
    const auto byte = [&](int at) { return static_cast<char32_t>(text[at] & 0xFF); };
    char32_t code_point = 0;
    switch (length) {
      case 1:
        code_point = byte(0);
        break;
      case 2:
        code_point = ((byte(0) & 0x1F) << 6) | (byte(1) & 0x3F);
        break;
      case 3:
        code_point = ((byte(0) & 0x0F) << 12) | ((byte(1) & 0x3F) << 6) | (byte(2) & 0x3F);
        break;
      default:
        code_point = ((byte(0) & 0x07) << 18) | ((byte(1) & 0x3F) << 12) | ((byte(2) & 0x3F) << 6) |
                     (byte(3) & 0x3F);
        break;
    }
    append_utf16(result, code_point);
    text.remove_prefix(static_cast<std::size_t>(length));
  }
  return result;
}

std::string utf8_from_utf16(std::u16string_view text) {
  std::string result;
  result.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char32_t unit = text[i];
    // The bounds check comes before the look ahead, so a high surrogate at the very end counts as
    // unpaired. One followed by an ordinary unit is replaced alone, and that unit is still read on
    // its own.
    if (is_high_surrogate(unit) && i + 1 < text.size() && is_low_surrogate(text[i + 1])) {
      const char32_t low = text[++i];
      append_utf8(result, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
    } else if (is_high_surrogate(unit) || is_low_surrogate(unit)) {
      append_utf8(result, replacement_character);
    } else {
      append_utf8(result, unit);
    }
  }
  return result;
}

}  // namespace ornaway
