#include "core/install_pack.h"

#include <algorithm>
#include <atomic>
#include <string>
#include <vector>

#include "base/livery_reference.h"
#include "core/extract_zip.h"
#include "core/folder_busy_mark.h"
#include "core/install_cancel.h"
#include "core/install_state.h"
#include "core/livery_place.h"
#include "core/uninstall.h"
#include "core/variants.h"

namespace ornaway::core {

namespace {

using platform::FileKind;
using platform::Links;
using platform::Path;

// A reference that one of the other packs' records lists.
struct OtherRecordsReference {
  std::string key;
  std::string reference;
};

// Before unpacking, a link at one of the pack's own places (another livery's variant, a player's
// link) goes, as a link only: the pack gets a real folder there and never writes into the
// folder the link leads to. Answers the references of other records that named those links: once
// this pack's record is written they name its folder, so they must go from those records.
std::vector<OtherRecordsReference> unlink_own_places(const Path& liveries_dir,
                                                     const std::vector<std::string>& references,
                                                     const InstalledState& state,
                                                     const std::string& key) {
  std::vector<OtherRecordsReference> named;
  for (const std::string& reference : references) {
    const auto pieces = split_reference(reference);
    const auto place = pieces ? livery_place(liveries_dir, *pieces) : std::nullopt;
    if (!place || platform::file_kind(*place, Links::do_not_follow) != FileKind::link) continue;
    const auto link = platform::file_identity(*place, Links::do_not_follow);
    for (const auto& [other_key, pack] : state) {
      if (other_key == key) continue;
      for (const std::string& listed : pack.liveries) {
        const auto listed_pieces = split_recorded_reference(listed);
        const auto listed_place =
            listed_pieces ? livery_place(liveries_dir, *listed_pieces) : std::nullopt;
        if (link && listed_place &&
            platform::file_identity(*listed_place, Links::do_not_follow) == link) {
          named.push_back({other_key, listed});
        }
      }
    }
    (void)clear_livery_place(liveries_dir, *pieces, Clearing::link_only);
  }
  return named;
}

void forget_in_other_records(InstalledState& state,
                             const std::vector<OtherRecordsReference>& named) {
  for (const auto& [key, reference] : named) {
    if (const auto found = state.find(key); found != state.end()) {
      std::erase(found->second.liveries, reference);
    }
  }
}

// The references that the records of the other packs list.
std::vector<std::string> claimed_by_other_packs(const InstalledState& state,
                                                const std::string& key) {
  std::vector<std::string> claimed;
  for (const auto& [other_key, pack] : state) {
    if (other_key != key) claimed.insert(claimed.end(), pack.liveries.begin(), pack.liveries.end());
  }
  return claimed;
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

  std::atomic<bool> cancel{false};
  auto archive = [&] {
    const CancelWatch watch(liveries_dir, pack.id, cancel);
    DownloadOptions options;
    options.cancel = &cancel;
    return download_pack(pack, report_progress, options);
  }();
  if (!archive) return std::unexpected(archive.error());

  report_progress("extract", 0, 1);
  // On failure an archive of the pack's own name stays, complete, for a look at what went wrong;
  // the next download of the same pack overwrites it.
  std::vector<std::string> left_out;
  std::vector<OtherRecordsReference> replaced_links;
  const std::vector<std::string> claimed = claimed_by_other_packs(*state, key);
  auto unpacked = run_blocking([&]() -> Result<void> {
    replaced_links = unlink_own_places(liveries_dir, pack.liveries, *state, key);
    if (auto extracted = extract_zip(archive->path(), liveries_dir); !extracted) return extracted;
    auto linked = duplicate_for_variants(liveries_dir, pack.liveries, aliases, claimed);
    if (!linked) return std::unexpected(linked.error());
    left_out = std::move(*linked);
    return {};
  });
  if (!unpacked) return unpacked;
  archive->remove();

  // A variant left out is still one of the new version's places: what stands there is not the
  // pack's, so the purge leaves it as it leaves it out of the record.
  const std::vector<std::string> expanded = expand_liveries(pack.liveries, aliases);
  purge_dropped_liveries(liveries_dir, *state, key, previous, expanded);
  std::vector<std::string> recorded = expanded;
  std::erase_if(recorded, [&](const std::string& reference) {
    return std::ranges::find(left_out, reference) != left_out.end();
  });
  forget_in_other_records(*state, replaced_links);
  state->insert_or_assign(key, InstalledPack{pack.name, pack.version, std::move(recorded)});
  if (auto written = write_state(liveries_dir, *state); !written) return written;
  TemporaryArchive::remove_other_parts(pack.id, pack.sha256);

  report_progress("done", 1, 1);
  return {};
}

}  // namespace ornaway::core
