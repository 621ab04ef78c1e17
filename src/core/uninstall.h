#pragma once

// Removing a pack: its recorded livery folders, then its record.

#include <cstdint>
#include <string_view>

#include "core/records.h"
#include "platform/platform.h"

namespace ornaway::core {

/// Deletes the livery folder that `reference` names under `liveries_dir`, then its aircraft
/// folder if that is left empty. Never follows a link (a variant link goes as a link and its
/// target keeps every file), deletes nothing for a reference that could reach elsewhere than two
/// levels below `liveries_dir`, and reports nothing: what cannot be deleted stays.
void remove_livery_dir(const platform::Path& liveries_dir, std::string_view reference);

/// Deletes every livery folder that the pack's record lists and drops the record. A pack that the
/// state does not hold changes nothing. Fails when the state file cannot be written, or when the
/// folder has another pack action under way.
Result<void> uninstall_pack(std::int64_t pack_id, const platform::Path& liveries_dir);

}  // namespace ornaway::core
