/*
 * Lists a folder tree as sorted relative paths, so that tests can compare whole trees.
 */
#include "support/file_tree.h"

#include <algorithm>

namespace ornaway::testing {

std::vector<std::string> tree_of(const std::filesystem::path& root, FolderMark mark) {
  std::vector<std::string> paths;
  if (!std::filesystem::exists(root)) return paths;
  for (const auto& item : std::filesystem::recursive_directory_iterator(root)) {
    std::string path = item.path().lexically_relative(root).generic_string();
    if (mark == FolderMark::slash && item.is_directory()) path += '/';
    paths.push_back(std::move(path));
  }
  // The iterator's order is unspecified; without sorting, equal trees could give different lists.
  std::ranges::sort(paths);
  return paths;
}

}  // namespace ornaway::testing
