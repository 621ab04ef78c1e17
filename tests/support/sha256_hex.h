#pragma once

#include <string>
#include <string_view>

namespace ornaway::testing {

/// The SHA-256 of `bytes` as 64 lower-case hexadecimal digits, as manifests carry it.
std::string sha256_hex(std::string_view bytes);

}  // namespace ornaway::testing
