/*
 * Cuts text at separator bytes in one pass, returning views that last only as long as the text.
 */
#include "base/text_pieces.h"

#include <algorithm>

namespace ornaway {

std::vector<std::string_view> non_empty_pieces(std::string_view text, std::string_view separators) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  while (start <= text.size()) {
    // Capping npos at the size ends the last piece there, and the next start then ends the loop.
    const auto separator = std::min(text.find_first_of(separators, start), text.size());
    if (separator > start) pieces.push_back(text.substr(start, separator - start));
    start = separator + 1;
  }
  return pieces;
}

}  // namespace ornaway
