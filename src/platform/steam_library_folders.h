#pragma once

// Steam's list of its game libraries, `steamapps/libraryfolders.vdf`, in Valve's KeyValues text
// format: quoted or bare tokens, backslash escapes inside quotes, nested `{ }` blocks, `//`
// comments and `[$CONDITION]` marks.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ornaway::platform {

/// The library folders that a `libraryfolders.vdf` text lists, in the file's order: the `path`
/// of each block under `libraryfolders`, or, in the older layout, each value whose key is a
/// number. Nothing when the text is not well-formed KeyValues.
std::optional<std::vector<std::string>> steam_library_paths(std::string_view text);

}  // namespace ornaway::platform
