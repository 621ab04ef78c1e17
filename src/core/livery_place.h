#pragma once

// The place of a livery folder, exactly two levels below a Liveries folder, and the one way the
// launcher deletes what stands there. Names are checked before any path is built from them.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/livery_reference.h"
#include "core/records.h"
#include "platform/platform.h"

namespace ornaway::core {

/// The path of `liveries_dir`/aircraft/livery, or nothing when either name fails the name rule.
std::optional<platform::Path> livery_place(const platform::Path& liveries_dir,
                                           const LiveryReference& pieces);

/// What `clear_livery_place` may delete.
enum class Clearing {
  link_only,       ///< a link; a real folder stays
  link_or_folder,  ///< a link, or a real folder with everything in it
};

/// Deletes what stands at a livery place without ever following a link: a link goes as a link and
/// its target keeps every file; a folder goes with everything in it when `clearing` allows. A file
/// stays, and so does anything at a place whose names fail the rule. Failures are reported, and
/// what could not be deleted stays.
Result<void> clear_livery_place(const platform::Path& liveries_dir, const LiveryReference& pieces,
                                Clearing clearing);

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

/// The references that name a livery place and whose places are not one of `kept`: those that an
/// action may remove.
std::vector<std::string> removable_references(const platform::Path& liveries_dir,
                                              const std::vector<std::string>& references,
                                              const std::vector<platform::FileIdentity>& kept);

/// Calls `remove_livery_dir` for each reference whose place is not one of `kept`.
void remove_livery_dirs_except(const platform::Path& liveries_dir,
                               const std::vector<std::string>& references,
                               const std::vector<platform::FileIdentity>& kept);

}  // namespace ornaway::core
