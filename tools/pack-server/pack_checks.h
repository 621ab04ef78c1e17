#pragma once

// The checks a pack passes before it is published: its archive can only write inside a Liveries
// folder, and each of its livery references is well formed and names a folder of the archive.

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "archive_entries.h"

namespace ornaway::pack_server {

/// A folder name that the launcher can build a path from: not empty, not made of dots and spaces
/// alone, and holding none of `/`, `\` and `:`.
bool is_plain_folder_name(std::string_view name);

/// "Aircraft/LiveryName", both parts plain folder names.
bool is_livery_reference(std::string_view reference);

/// Why the entry name could write outside the Liveries folder, or nothing when it stays inside.
std::optional<std::string> entry_name_problem(std::string_view name);

/// Why the archive cannot be published with these livery references, or nothing when it can.
std::optional<std::string> pack_archive_problem(std::span<const ArchiveEntry> entries,
                                                std::span<const std::string> liveries);

}  // namespace ornaway::pack_server
