#pragma once

#include <string>

#include "base/json.h"

namespace ornaway::bridge {

using ornaway::Json;

/// Compact JSON text; text that is not valid UTF-8 is written with U+FFFD in its place.
std::string to_compact_text(const Json& value);

/// A value already written as compact JSON text by whoever made it (a server's answer of tens of
/// megabytes, which would be slow to parse and write again); the bridge passes it on unread.
struct JsonText {
  std::string text;
};

}  // namespace ornaway::bridge
