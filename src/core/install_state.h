#pragma once

// The state file of a Liveries folder: which packs the launcher installed there, with the exact
// livery folders of each, so that an update or a removal deletes exactly those.

#include <optional>
#include <string>
#include <string_view>

#include "core/records.h"
#include "platform/platform.h"

namespace ornaway::core {

/// The state file's name inside each Liveries folder.
inline constexpr std::string_view STATE_FILE = ".ornaway.json";

/// Where the bytes of a state file that could not be read are kept before it is replaced.
inline constexpr std::string_view STATE_BACKUP_FILE = ".ornaway.json.bak";

platform::Path state_path(const platform::Path& liveries_dir);

/// The state that `text` holds, or nothing when the text breaks any rule of the format.
std::optional<InstalledState> parse_state(std::string_view text);

/// The state file's written layout: two-space indentation, no final line feed.
std::string format_state(const InstalledState& state);

/// The folder's state; a missing, unreadable or invalid file is the empty state.
InstalledState read_state(const platform::Path& liveries_dir);

/// Replaces the folder's state file, creating the folder when needed. The file is replaced
/// atomically; a present file that cannot be read as a state is first kept as
/// STATE_BACKUP_FILE. Fails with the system's error text.
Result<void> write_state(const platform::Path& liveries_dir, const InstalledState& state);

}  // namespace ornaway::core
