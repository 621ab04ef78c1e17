#pragma once

#include <string>

#include "base/json.h"

namespace ornaway::bridge {

using ornaway::Json;

/// Compact JSON text; text that is not valid UTF-8 is written with U+FFFD in its place.
std::string to_compact_text(const Json& value);

}  // namespace ornaway::bridge
