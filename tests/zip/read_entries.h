#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "zip/result.h"

namespace ornaway::testing {

struct ReadEntry {
  std::string name;
  std::uint16_t method = 0;
  std::string content;
};

/// Opens the archive and reads every entry through the reader, in small odd-sized pieces so that
/// the decoders stop and resume often. The first failure's text, if any.
Result<std::vector<ReadEntry>> read_entries(const std::filesystem::path& archive);

/// Content that makes encoders use what the decoders must handle: matches further back than
/// 32 KiB (Deflate64's distance codes 30 and 31), long runs (its 16-bit lengths), incompressible
/// stretches (stored blocks) and ordinary text.
std::string livery_like_content();

}  // namespace ornaway::testing
