/*
 * Maps livery references to paths two levels below a Liveries folder and deletes what stands
 * there. A reference is split into its two names, livery_place checks both and builds the path,
 * and deletion acts on the entry itself without following links. To spare folders that other packs
 * still use, a caller first collects their identities with places_of_other_packs, then passes them
 * as the kept list to the filtering or deleting functions. File-system identities are compared,
 * not text, so two references spelled differently that lead to one folder count as the same place.
 */
#include "core/livery_place.h"

#include <algorithm>

namespace ornaway::core {

using platform::FileIdentity;
using platform::FileKind;
using platform::Links;
using platform::Path;

std::optional<Path> livery_place(const Path& liveries_dir, const LiveryReference& pieces) {
  if (!is_valid_component(pieces.aircraft) || !is_valid_component(pieces.livery)) return {};
  return liveries_dir / platform::from_utf8(pieces.aircraft) / platform::from_utf8(pieces.livery);
}

Result<void> clear_livery_place(const Path& liveries_dir, const LiveryReference& pieces,
                                Clearing clearing) {
  const auto place = livery_place(liveries_dir, pieces);
  // A reference with an invalid name counts as nothing to delete, so the caller sees success.
  if (!place) return {};
  switch (platform::file_kind(*place, Links::do_not_follow)) {
    case FileKind::link:
      return platform::remove_link(*place);
    case FileKind::directory:
      if (clearing == Clearing::link_or_folder) return platform::remove_tree(*place);
      return {};
    default:
      return {};  // a file is not a livery folder; nothing stands there otherwise
  }
}

namespace {

// Nothing comes back when the reference does not split, a name is invalid or no identity can be
// had; callers then treat the place as not kept.
std::optional<FileIdentity> place_identity(const Path& liveries_dir, std::string_view reference,
                                           Links links) {
  const auto pieces = split_recorded_reference(reference);
  if (!pieces) return {};
  const auto place = livery_place(liveries_dir, *pieces);
  if (!place) return {};
  return platform::file_identity(*place, links);
}

}  // namespace

void remove_livery_dir(const Path& liveries_dir, std::string_view reference) {
  const auto pieces = split_recorded_reference(reference);
  if (!pieces) return;
  (void)clear_livery_place(liveries_dir, *pieces, Clearing::link_or_folder);

  const Path aircraft_folder = liveries_dir / platform::from_utf8(pieces->aircraft);
  // Listed only after the livery is gone, since the folder can be empty only then; if the listing
  // fails the folder stays.
  const auto entries = platform::list_directory(aircraft_folder);
  if (entries && entries->empty()) (void)platform::remove_empty_directory(aircraft_folder);
}

std::vector<FileIdentity> places_of_other_packs(const Path& liveries_dir,
                                                const InstalledState& state, std::string_view key) {
  std::vector<FileIdentity> places;
  for (const auto& [other_key, pack] : state) {
    if (other_key == key) continue;
    for (const std::string& reference : pack.liveries) {
      // For a variant link A that leads to folder B, this records the identity of A and that of B,
      // so neither is removed while the other pack lists A.
      for (const Links links : {Links::do_not_follow, Links::follow}) {
        if (auto identity = place_identity(liveries_dir, reference, links)) {
          places.push_back(*identity);
        }
      }
    }
  }
  return places;
}

std::vector<std::string> removable_references(const Path& liveries_dir,
                                              const std::vector<std::string>& references,
                                              const std::vector<FileIdentity>& kept) {
  std::vector<std::string> removable;
  for (const std::string& reference : references) {
    // One that could reach elsewhere than two levels down removes nothing.
    const auto pieces = split_recorded_reference(reference);
    if (!pieces || !livery_place(liveries_dir, *pieces)) continue;
    // The link's own identity is used here: a link that leads to a kept folder can still be
    // removed, because its target loses nothing. A place with no identity stays in the result.
    const auto identity = place_identity(liveries_dir, reference, Links::do_not_follow);
    if (identity && std::ranges::find(kept, *identity) != kept.end()) continue;
    removable.push_back(reference);
  }
  return removable;
}

void remove_livery_dirs_except(const Path& liveries_dir, const std::vector<std::string>& references,
                               const std::vector<FileIdentity>& kept) {
  for (const std::string& reference : references) {
    const auto identity = place_identity(liveries_dir, reference, Links::do_not_follow);
    if (identity && std::ranges::find(kept, *identity) != kept.end()) continue;
    remove_livery_dir(liveries_dir, reference);
  }
}

}  // namespace ornaway::core
