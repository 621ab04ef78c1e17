#pragma once

// A server's JSON answer read once and written out again as the compact text that the page
// receives, with no document built in between: a catalogue of tens of megabytes goes through in
// a fraction of a second.

#include <optional>
#include <string>
#include <string_view>

namespace ornaway::core {

/// The deepest nesting of arrays and objects that an answer may have.
inline constexpr int DEEPEST_ANSWER_NESTING = 128;

/// One JSON value filling the whole of `text` (UTF-8, no byte order mark, nothing after it but
/// white space, or else a NUL character and anything, arrays and objects at most
/// `DEEPEST_ANSWER_NESTING` deep), written compact: white space dropped; the members of every
/// object in byte order of their keys, a repeated key with its last value only; in strings only
/// `"`, `\` and control characters escaped (`\u00XX`, or
/// `\b`, `\f`, `\n`, `\r`, `\t`); integers that fit a signed or unsigned 64-bit integer as they
/// are and every other number as the double nearest to it, in nlohmann::json's form (`100.0`,
/// `1e+100`). Nothing when the text is not such a value. The text is written over `text` itself.
std::optional<std::string> compact_json(std::string text);

}  // namespace ornaway::core
