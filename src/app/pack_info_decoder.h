#pragma once

// The `pack` argument of install_pack, read from the page's JSON.

#include "bridge/decode.h"
#include "core/records.h"

namespace ornaway::bridge {

template <>
struct Decoder<core::PackInfo> {
  /// The seven members of the manifest's pack entry are required, the three of its index
  /// optional; members the record does not have are ignored.
  static Result<core::PackInfo> decode(const Json& value);
};

}  // namespace ornaway::bridge
