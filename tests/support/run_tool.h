#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace ornaway::testing {

/// Runs a program (looked up in PATH) with `arguments` in `folder`, its output discarded.
/// Returns whether it exited with status 0; a failure is also reported to the running test.
bool run_tool(const std::filesystem::path& folder, const std::vector<std::string>& arguments);

/// `size` bytes that do not compress, the same for the same seed.
std::string random_bytes(std::size_t size, unsigned seed);

}  // namespace ornaway::testing
