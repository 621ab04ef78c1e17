#pragma once

// The reader's failures are texts in one of three forms, each a prefix and a detail:
// "invalid Zip archive: ", "unsupported Zip archive: " or "i/o error: " + the system's text.

#include <expected>
#include <string>
#include <string_view>

#include "base/result.h"

namespace ornaway::zip {

/// The archive breaks the format: "invalid Zip archive: " + detail.
inline std::unexpected<std::string> invalid(std::string_view detail) {
  return std::unexpected("invalid Zip archive: " + std::string(detail));
}

/// The archive uses something this reader does not read: "unsupported Zip archive: " + detail.
inline std::unexpected<std::string> unsupported(std::string_view detail) {
  return std::unexpected("unsupported Zip archive: " + std::string(detail));
}

/// The archive is one part of several ("disks"), which this reader does not join.
inline std::unexpected<std::string> split_over_disks() {
  return unsupported("archives split over several disks are not supported");
}

/// Reading the archive file failed: "i/o error: " + the system's text.
inline std::unexpected<std::string> io_error(std::string_view system_text) {
  return std::unexpected("i/o error: " + std::string(system_text));
}

}  // namespace ornaway::zip
