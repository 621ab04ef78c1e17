#pragma once

// What the launcher answered for a server's JSON when it went through nlohmann::json's document:
// the reference that core::compact_json is held to, by the tests and the fuzz target.

#include <optional>
#include <string>
#include <string_view>

namespace ornaway::testing {

/// `text` parsed into nlohmann::json (members in a std::map: byte order of the keys, a repeated
/// key keeping its last value) and written out compact; nothing when it is not JSON, starts with
/// a byte order mark or nests deeper than core::DEEPEST_ANSWER_NESTING.
std::optional<std::string> nlohmann_compact_json(std::string_view text);

}  // namespace ornaway::testing
