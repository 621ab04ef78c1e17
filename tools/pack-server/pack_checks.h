#pragma once

// The checks a pack passes before it is published: its archive can only write inside the pack's
// own livery folders, and each of its livery references is well formed and names a folder of the
// archive.
// What the launcher refuses is refused here by the same rules (src/base); a publisher must also
// keep entry names relative.

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "archive_entries.h"

namespace ornaway::pack_server {

/// `name` with its control characters written as \xNN, so that a report stays on one line.
std::string printable(std::string_view name);

/// Why the entry name could write outside the Liveries folder or over the launcher's own files
/// there, or nothing when it is safe.
std::optional<std::string> entry_name_problem(std::string_view name);

/// Why the archive cannot be published with these livery references, or nothing when it can.
std::optional<std::string> pack_archive_problem(std::span<const ArchiveEntry> entries,
                                                std::span<const std::string> liveries);

}  // namespace ornaway::pack_server
