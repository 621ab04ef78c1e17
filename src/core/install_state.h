#pragma once

// The state file of a Liveries folder: which packs the launcher installed there, with the exact
// livery folders of each, so that an update or a removal deletes exactly those.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/records.h"
#include "platform/platform.h"

namespace ornaway::core {

/// The state file's name inside each Liveries folder.
inline constexpr std::string_view STATE_FILE = ".ornaway.json";

/// Where the bytes of a state file that does not read as a state are kept before it is replaced;
/// a later one takes the first free name of ".ornaway.json.bak.1", ".ornaway.json.bak.2", ...
inline constexpr std::string_view STATE_BACKUP_FILE = ".ornaway.json.bak";

/// The longest state file that is read: a record takes a few hundred bytes, so this is room for
/// thousands of packs, and a larger file (a link to a device, a planted file) is not a state.
inline constexpr std::uint64_t LONGEST_STATE_FILE = 8 * 1024 * 1024;

platform::Path state_path(const platform::Path& liveries_dir);

/// The state that `text` holds, or nothing when the text breaks any rule of the format.
std::optional<InstalledState> parse_state(std::string_view text);

/// The state file's written layout: two-space indentation, no final line feed.
std::string format_state(const InstalledState& state);

/// The folder's state; a missing, unreadable or invalid file is the empty state.
InstalledState read_state(const platform::Path& liveries_dir);

/// The folder's state before a change: like `read_state`, but a state file that is there and
/// cannot be read (access denied, an input error, not a regular file, longer than
/// LONGEST_STATE_FILE) fails with a text that names it, so that its
/// records are never dropped by a write that did not see them.
Result<InstalledState> read_state_for_change(const platform::Path& liveries_dir);

/// Replaces the folder's state file, creating the folder when needed. The file is replaced
/// atomically through a temporary file created afresh, never through a link; a present file that
/// does not read as a state is first kept in a backup that never replaces an earlier one. Fails
/// with the system's error text.
Result<void> write_state(const platform::Path& liveries_dir, const InstalledState& state);

}  // namespace ornaway::core
