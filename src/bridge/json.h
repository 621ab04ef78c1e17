#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace ornaway::bridge {

/// JSON as it crosses the bridge. Objects keep their members in the order in which they were
/// put in, so that records keep their declared order; generic values (a server's answer, an
/// event payload) are built with their members already in byte order of the keys.
using Json = nlohmann::ordered_json;

/// Compact JSON text; text that is not valid UTF-8 is written with U+FFFD in its place.
std::string to_compact_text(const Json& value);

/// A value already written as compact JSON text by whoever made it (a server's answer of tens of
/// megabytes, which would be slow to parse and write again); the bridge passes it on unread.
struct JsonText {
  std::string text;
};

}  // namespace ornaway::bridge
