#pragma once

#include <optional>
#include <string>

namespace ornaway::testing {

/// Why this system cannot make a directory link through the platform layer (Wine 8 makes no
/// junctions), for GTEST_SKIP; nothing when it can. Tried once per process.
std::optional<std::string> why_no_directory_links();

}  // namespace ornaway::testing
