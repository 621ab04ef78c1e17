#include "core/install_pack.h"

#include <algorithm>
#include <string>
#include <vector>

#include "base/livery_reference.h"
#include "core/extract_zip.h"
#include "core/folder_busy_mark.h"
#include "core/install_state.h"
#include "core/livery_place.h"
#include "core/variants.h"

namespace ornaway::core {

namespace {

using platform::Links;
using platform::Path;

// Before unpacking, a link at one of the pack's own places (another livery's variant, a player's
// link) goes, as a link only: the pack gets a real folder there and never writes into the
// folder the link leads to.
void unlink_own_places(const Path& liveries_dir, const std::vector<std::string>& references) {
  for (const std::string& reference : references) {
    if (const auto pieces = split_reference(reference)) {
      (void)clear_livery_place(liveries_dir, *pieces, Clearing::link_only);
    }
  }
}

// Deletes the livery folders of the previous record that the new expanded list lacks. A folder
// that a reference of the new list also names (spelled in another letter case on a file system
// that ignores it, or reached through one of the new list's links) has just been written and
// stays; so does one that another pack's record lists.
void purge_dropped_liveries(const Path& liveries_dir, const InstalledState& state,
                            const std::string& key, const std::vector<std::string>& previous,
                            const std::vector<std::string>& expanded) {
  std::vector<platform::FileIdentity> kept = places_of_other_packs(liveries_dir, state, key);
  for (const std::string& reference : expanded) {
    const auto pieces = split_recorded_reference(reference);
    const auto place = pieces ? livery_place(liveries_dir, *pieces) : std::nullopt;
    if (!place) continue;
    if (auto identity = platform::file_identity(*place, Links::follow)) kept.push_back(*identity);
  }
  std::vector<std::string> dropped;
  for (const std::string& reference : previous) {
    if (!std::ranges::binary_search(expanded, reference)) dropped.push_back(reference);
  }
  remove_livery_dirs_except(liveries_dir, dropped, kept);
}

}  // namespace

Result<void> install_pack(const PackInfo& pack, const Path& liveries_dir,
                          const AliasGroups& aliases, const ProgressReport& report_progress,
                          const BlockingRunner& run_blocking) {
  if (auto created = platform::create_directories(liveries_dir); !created) return created;
  auto busy = FolderBusyMark::claim(liveries_dir);
  if (!busy) return std::unexpected(busy.error());
  // Read before anything is fetched: the folder stays locked until the end, and a state file
  // that cannot be read stops the installation before it writes anything.
  auto state = read_state_for_change(liveries_dir);
  if (!state) return std::unexpected(state.error());
  const std::string key = std::to_string(pack.id);
  std::vector<std::string> previous;
  if (const auto found = state->find(key); found != state->end()) {
    previous = found->second.liveries;
  }

  auto archive = download_pack(pack, report_progress);
  if (!archive) return std::unexpected(archive.error());

  report_progress("extract", 0, 1);
  // On failure an archive of the pack's own name stays, complete, for a look at what went wrong;
  // the next download of the same pack overwrites it.
  std::vector<std::string> left_out;
  auto unpacked = run_blocking([&]() -> Result<void> {
    unlink_own_places(liveries_dir, pack.liveries);
    if (auto extracted = extract_zip(archive->path(), liveries_dir); !extracted) return extracted;
    auto linked = duplicate_for_variants(liveries_dir, pack.liveries, aliases, previous);
    if (!linked) return std::unexpected(linked.error());
    left_out = std::move(*linked);
    return {};
  });
  if (!unpacked) return unpacked;
  archive->remove();

  std::vector<std::string> expanded = expand_liveries(pack.liveries, aliases);
  std::erase_if(expanded, [&](const std::string& reference) {
    return std::ranges::find(left_out, reference) != left_out.end();
  });
  purge_dropped_liveries(liveries_dir, *state, key, previous, expanded);
  state->insert_or_assign(key, InstalledPack{pack.name, pack.version, std::move(expanded)});
  if (auto written = write_state(liveries_dir, *state); !written) return written;

  report_progress("done", 1, 1);
  return {};
}

}  // namespace ornaway::core
