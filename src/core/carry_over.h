#pragma once

// What an update keeps of a livery folder that it replaces: the files that the new version does
// not carry (a player's extra texture, a file an earlier version had) get a name in the new
// folder, so that the folder swapped in holds what unpacking over the old one would leave.

#include <set>
#include <string>

#include "base/result.h"
#include "platform/platform.h"

namespace ornaway::core {

/// Gives every file and link below `old_folder` that `new_folder` lacks a second name at the same
/// place below `new_folder` (a hard link; a copy where the file system has none), creating the
/// folders on the way, but for the files of `left_behind` (paths below `old_folder`, pieces joined
/// by '/'): files of the pack's own that the new version no longer has. `old_folder` is left
/// exactly as it was, so the update can still be undone. Fails, with a text that names it, where
/// the two disagree on what a name is (a folder in one, a file in the other), at a link in the old
/// folder where the new version writes, and at a link that cannot be given a second name.
Result<void> carry_over(const platform::Path& old_folder, const platform::Path& new_folder,
                        const std::set<std::string>& left_behind = {});

}  // namespace ornaway::core
