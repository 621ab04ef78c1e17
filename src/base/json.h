#pragma once

#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>

namespace ornaway {

/// JSON as the launcher writes it and as it crosses the bridge. Objects keep their members in
/// the order in which they were put in, so that records keep their declared order; generic
/// values (a server's answer, an event payload) are built with their members already in byte
/// order of the keys.
using Json = nlohmann::ordered_json;

/// The value as a signed 64-bit integer, or nothing when it is not an integer or does not fit.
/// Takes either flavour of nlohmann's JSON.
template <typename AnyJson>
std::optional<std::int64_t> signed_integer(const AnyJson& value) {
  if (value.is_number_unsigned()) {
    const auto number = value.template get<std::uint64_t>();
    if (number > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return {};
    return static_cast<std::int64_t>(number);
  }
  if (value.is_number_integer()) return value.template get<std::int64_t>();
  return {};
}

}  // namespace ornaway
