#pragma once

// The `pack` argument of install_pack, read from the page's JSON.

#include "bridge/decode.h"
#include "core/records.h"

namespace ornaway::bridge {

template <>
struct Decoder<core::PackInfo> {
  /// All seven members are required; members the record does not have are ignored.
  static Result<core::PackInfo> decode(const Json& value);
};

}  // namespace ornaway::bridge
