/*
 * Writes bytes as hexadecimal text and checks the form of a digest, without decoding it.
 */
#include "base/hex_text.h"

#include <algorithm>

namespace ornaway {

std::string hex_text(std::span<const unsigned char> bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string text;
  text.reserve(2 * bytes.size());
  for (const unsigned char byte : bytes) {
    // The high half comes first, so 0xA5 becomes "a5"; an unsigned byte keeps both indexes within
    // 0 to 15.
    text += digits[byte >> 4];
    text += digits[byte & 0x0F];
  }
  return text;
}

bool is_sha256_text(std::string_view text) {
  return text.size() == 64 && std::ranges::all_of(text, [](char character) {
           return (character >= '0' && character <= '9') ||
                  (character >= 'a' && character <= 'f') || (character >= 'A' && character <= 'F');
         });
}

}  // namespace ornaway
