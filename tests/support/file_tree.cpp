/*
 * Describes a folder's contents as plain values that tests can compare, either as sorted paths or
 * as a map from path to kind and content. Paths are relative to the root with forward slashes, and
 * a missing root gives an empty result.
 */
#include "support/file_tree.h"

#include <algorithm>
#include <fstream>
#include <iterator>

namespace ornaway::testing {

std::vector<std::string> tree_of(const std::filesystem::path& root, FolderMark mark) {
  std::vector<std::string> paths;
  if (!std::filesystem::exists(root)) return paths;
  for (const auto& item : std::filesystem::recursive_directory_iterator(root)) {
    std::string path = item.path().lexically_relative(root).generic_string();
    if (mark == FolderMark::slash && item.is_directory()) path += '/';
    paths.push_back(std::move(path));
  }
  // Directory iteration has no specified order, so only sorting makes two listings comparable.
  std::ranges::sort(paths);
  return paths;
}

std::map<std::string, std::string> snapshot_of(const std::filesystem::path& root) {
  namespace fs = std::filesystem;
  std::map<std::string, std::string> entries;
  if (!fs::exists(fs::symlink_status(root))) return entries;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
       ++it) {
    const std::string name = it->path().lexically_relative(root).generic_string();
    // Links are tested first because is_directory and is_regular_file follow them and would report
    // the target's kind.
    if (it->is_symlink()) {
      entries[name] = "link to " + fs::read_symlink(it->path()).generic_string();
    } else if (it->is_directory()) {
      entries[name] = "folder";
    } else if (!it->is_regular_file()) {
      entries[name] = "neither a file nor a folder";  // a FIFO is never opened
    } else {
      std::ifstream file(it->path(), std::ios::binary);
      // The prefix keeps contents apart from the other kinds: a file holding "folder" becomes
      // "file folder", and an empty one "file ".
      entries[name] = "file " + std::string(std::istreambuf_iterator<char>(file), {});
    }
  }
  return entries;
}

}  // namespace ornaway::testing
