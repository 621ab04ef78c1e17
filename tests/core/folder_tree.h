#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace ornaway::testing {

/// Every file and folder under `root`, relative, sorted; folders end with '/'. Nothing when
/// `root` does not exist.
std::vector<std::string> tree(const std::filesystem::path& root);

}  // namespace ornaway::testing
