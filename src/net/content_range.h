#pragma once

// What a 206 answer says its body holds: the Content-Range header of a single range.

#include <cstdint>
#include <optional>
#include <string_view>

namespace ornaway::net {

struct ContentRange {
  std::uint64_t first = 0;
  std::uint64_t last = 0;                        ///< included
  std::optional<std::uint64_t> complete_length;  ///< nothing when the server wrote "*"

  bool operator==(const ContentRange&) const = default;
};

/// Reads "bytes FIRST-LAST/LENGTH" or "bytes FIRST-LAST/*" (the unit in any letter case), with
/// LAST not before FIRST and before LENGTH. Anything else is nothing: another unit, the
/// "bytes */LENGTH" of an unsatisfiable range, signs, spaces or numbers past 64 bits.
std::optional<ContentRange> read_content_range(std::string_view text);

}  // namespace ornaway::net
