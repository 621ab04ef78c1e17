/*
 * Turns a folder into a sorted list of relative paths, so that a test can compare a whole tree
 * with one expected value.
 */
#include "core/folder_tree.h"

#include <algorithm>

namespace ornaway::testing {

std::vector<std::string> tree(const std::filesystem::path& root) {
  std::vector<std::string> paths;
  // The iterator would throw on a missing root.
  if (!std::filesystem::exists(root)) return paths;
  for (const auto& item : std::filesystem::recursive_directory_iterator(root)) {
    std::string path = item.path().lexically_relative(root).generic_string();
    if (item.is_directory()) path += '/';
    paths.push_back(path);
  }
  std::ranges::sort(paths);
  return paths;
}

}  // namespace ornaway::testing
