#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace ornaway::testing {

enum class FolderMark { none, slash };

/// Every file, folder and link under `root`, relative to it in '/' form, sorted; links are listed
/// but never entered. With FolderMark::slash, folders (and links to folders) end with '/'.
/// Nothing when `root` is not there.
std::vector<std::string> tree_of(const std::filesystem::path& root,
                                 FolderMark mark = FolderMark::none);

/// Every entry under `root` (relative, '/' form) and what it is, links never entered: "folder",
/// "link to " + the link's target, "file " + the file's bytes, or "neither a file nor a folder".
/// Empty when `root` is not there.
std::map<std::string, std::string> snapshot_of(const std::filesystem::path& root);

}  // namespace ornaway::testing
