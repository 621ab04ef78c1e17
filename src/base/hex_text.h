#pragma once

// SHA-256 digests travel as text: 64 hexadecimal digits, written in lower case.

#include <span>
#include <string>
#include <string_view>

namespace ornaway {

/// The bytes as lower-case hexadecimal digits, two a byte.
std::string hex_text(std::span<const unsigned char> bytes);

/// Whether `text` is 64 hexadecimal digits, in either letter case: the form of a SHA-256 digest.
bool is_sha256_text(std::string_view text);

}  // namespace ornaway
