#pragma once

#include <string_view>

namespace ornaway {

/// The length of the well-formed UTF-8 character at the start of `text` (1 for ASCII; no overlong
/// form, no surrogate, nothing past U+10FFFF), or, as a negative number, the length of its maximal
/// invalid prefix, so that a reader can pass over each maximal invalid subpart at once. `text`
/// must not be empty.
int utf8_sequence_length(std::string_view text);

}  // namespace ornaway
