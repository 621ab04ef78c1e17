#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace ornaway::testing {

enum class FolderMark { none, slash };

/// Every file, folder and link under `root`, relative to it in '/' form, sorted; links are listed
/// but never entered. With FolderMark::slash, folders (and links to folders) end with '/'.
/// Nothing when `root` is not there.
std::vector<std::string> tree_of(const std::filesystem::path& root,
                                 FolderMark mark = FolderMark::none);

}  // namespace ornaway::testing
