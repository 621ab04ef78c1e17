#pragma once

// Letter case as names, keys and digests compare it: the ASCII letters A to Z only, whatever
// the locale says.

#include <string>
#include <string_view>

namespace ornaway {

/// `character` in lower case when it is one of A to Z, unchanged otherwise.
char ascii_lower(char character);

/// `text` with A to Z in lower case, every other byte unchanged.
std::string ascii_lower(std::string_view text);

/// Equality after folding A to Z to lower case; every other byte must be equal.
bool equal_ignoring_ascii_case(std::string_view left, std::string_view right);

/// Whether `text` starts with `prefix`, A to Z folded to lower case on both sides.
bool starts_with_ignoring_ascii_case(std::string_view text, std::string_view prefix);

}  // namespace ornaway
