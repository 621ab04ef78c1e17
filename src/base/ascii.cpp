/*
 * Folds letter case by plain byte arithmetic and builds the text comparisons on that one-character
 * fold, so the bytes of accented UTF-8 letters pass through unchanged.
 */
#include "base/ascii.h"

#include <algorithm>

namespace ornaway {

char ascii_lower(char character) {
  return character >= 'A' && character <= 'Z' ? static_cast<char>(character - 'A' + 'a')
                                              : character;
}

std::string ascii_lower(std::string_view text) {
  std::string lower(text);
  for (char& character : lower) character = ascii_lower(character);
  return lower;
}

bool equal_ignoring_ascii_case(std::string_view left, std::string_view right) {
  // Both ranges know their sizes, so texts of different lengths are unequal without a byte being
  // folded.
  return std::ranges::equal(left, right,
                            [](char a, char b) { return ascii_lower(a) == ascii_lower(b); });
}

bool starts_with_ignoring_ascii_case(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() &&
         equal_ignoring_ascii_case(text.substr(0, prefix.size()), prefix);
}

}  // namespace ornaway
