#pragma once

// Removing a pack: its recorded livery folders, then its record.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/records.h"
#include "platform/platform.h"

namespace ornaway::core {

/// Deletes the livery folder that `reference` names under `liveries_dir`, then its aircraft
/// folder if that is left empty. Never follows a link (a variant link goes as a link and its
/// target keeps every file), deletes nothing for a reference that could reach elsewhere than two
/// levels below `liveries_dir`, and reports nothing: what cannot be deleted stays.
void remove_livery_dir(const platform::Path& liveries_dir, std::string_view reference);

/// The file-system identities of the livery places that the records of `state` other than
/// `key` list, each place itself and, for a link, what it leads to: folders that another pack
/// still counts on.
std::vector<platform::FileIdentity> places_of_other_packs(const platform::Path& liveries_dir,
                                                          const InstalledState& state,
                                                          std::string_view key);

/// Calls `remove_livery_dir` for each reference whose place is not one of `kept`.
void remove_livery_dirs_except(const platform::Path& liveries_dir,
                               const std::vector<std::string>& references,
                               const std::vector<platform::FileIdentity>& kept);

/// Deletes every livery folder that the pack's record lists, but those that another record also
/// lists, and drops the record. A pack that the state does not hold changes nothing. Fails when
/// the state file cannot be read or written, or when the folder has another pack action under
/// way (in this process or another).
Result<void> uninstall_pack(std::int64_t pack_id, const platform::Path& liveries_dir);

}  // namespace ornaway::core
