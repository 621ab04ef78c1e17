/*
 * Deletes the livery folders of one pack and drops its record from the state. uninstall_pack first
 * collects the file identities of the places that the remaining records list, then removes the
 * pack's own places that match none of them. Single deletions report nothing, so a folder that
 * cannot be removed does not stop the others or the update of the state.
 */
#include "core/uninstall.h"

#include <algorithm>
#include <optional>
#include <string>

#include "base/livery_reference.h"
#include "core/folder_busy_mark.h"
#include "core/install_state.h"
#include "core/livery_place.h"

namespace ornaway::core {

using platform::FileIdentity;
using platform::FileKind;
using platform::Links;
using platform::Path;

namespace {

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
  const auto entries = platform::list_directory(aircraft_folder);
  // A failed listing leaves the aircraft folder alone, as does one that shows anything else still
  // inside.
  if (entries && entries->empty()) (void)platform::remove_empty_directory(aircraft_folder);
}

std::vector<FileIdentity> places_of_other_packs(const Path& liveries_dir,
                                                const InstalledState& state, std::string_view key) {
  std::vector<FileIdentity> places;
  for (const auto& [other_key, pack] : state) {
    if (other_key == key) continue;
    for (const std::string& reference : pack.liveries) {
      for (const Links links : {Links::do_not_follow, Links::follow}) {
        if (auto identity = place_identity(liveries_dir, reference, links)) {
          places.push_back(*identity);
        }
      }
    }
  }
  return places;
}

void remove_livery_dirs_except(const Path& liveries_dir, const std::vector<std::string>& references,
                               const std::vector<FileIdentity>& kept) {
  for (const std::string& reference : references) {
    const auto identity = place_identity(liveries_dir, reference, Links::do_not_follow);
    // Identities are compared instead of texts, so two spellings that lead to the same folder
    // count as one. A place without an identity still goes on to remove_livery_dir, which may find
    // its aircraft folder empty.
    if (identity && std::ranges::find(kept, *identity) != kept.end()) continue;
    remove_livery_dir(liveries_dir, reference);
  }
}

Result<void> uninstall_pack(std::int64_t pack_id, const Path& liveries_dir) {
  // Without the folder there is no state file, so no record to remove.
  if (platform::file_kind(liveries_dir, Links::follow) != FileKind::directory) return {};
  // Claimed before the state is read and kept until the function returns, so that another pack
  // action cannot change the state between the read and the write.
  auto busy = FolderBusyMark::claim(liveries_dir);
  if (!busy) return std::unexpected(busy.error());

  auto state = read_state_for_change(liveries_dir);
  if (!state) return std::unexpected(state.error());
  const std::string key = std::to_string(pack_id);
  // Extracting takes the record out of the map but keeps its contents in the node, so its liveries
  // can still be read below while the state already lacks it.
  auto record = state->extract(key);
  if (record.empty()) return {};
  remove_livery_dirs_except(liveries_dir, record.mapped().liveries,
                            places_of_other_packs(liveries_dir, *state, key));
  // Written after the deletions: if the work stops in between, the record is still there and the
  // uninstall can be run again.
  return write_state(liveries_dir, *state);
}

}  // namespace ornaway::core
