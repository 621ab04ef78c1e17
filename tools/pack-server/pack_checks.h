#pragma once

// The checks a pack passes before it is published: its archive can only write inside a Liveries
// folder, and each of its livery references is well formed and names a folder of the archive.

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "archive_entries.h"

namespace ornaway::pack_server {

/// `name` with its control characters written as \xNN, so that a report stays on one line.
std::string printable(std::string_view name);

/// Whether `text` holds a control character: U+0000 to U+001F, U+007F or U+0080 to U+009F.
bool holds_control_character(std::string_view text);

/// A folder name that the launcher can build a path from: not empty, not made of dots and spaces
/// alone, and holding none of `/`, `\`, `:` and the control characters.
bool is_plain_folder_name(std::string_view name);

/// "Aircraft/LiveryName", both parts plain folder names.
bool is_livery_reference(std::string_view reference);

/// Why the entry name could write outside the Liveries folder or over the launcher's own files
/// there, or nothing when it is safe.
std::optional<std::string> entry_name_problem(std::string_view name);

/// Why the archive cannot be published with these livery references, or nothing when it can.
std::optional<std::string> pack_archive_problem(std::span<const ArchiveEntry> entries,
                                                std::span<const std::string> liveries);

}  // namespace ornaway::pack_server
