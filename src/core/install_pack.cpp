#include "core/install_pack.h"

#include <algorithm>
#include <string>
#include <vector>

#include "core/extract_zip.h"
#include "core/folder_busy_mark.h"
#include "core/install_state.h"
#include "core/livery_reference.h"
#include "core/uninstall.h"
#include "core/variants.h"

namespace ornaway::core {

namespace {

using platform::Links;
using platform::Path;

std::optional<platform::FileIdentity> livery_identity(const Path& liveries_dir,
                                                      std::string_view reference, Links links) {
  const auto pieces = split_recorded_reference(reference);
  if (!pieces) return {};
  return platform::file_identity(
      liveries_dir / platform::from_utf8(pieces->aircraft) / platform::from_utf8(pieces->livery),
      links);
}

// Deletes the livery folders of the previous record that the new expanded list lacks. A folder
// that a reference of the new list also names (spelled in another letter case on a file system
// that ignores it, or reached through one of the new list's links) has just been written and
// stays.
void purge_dropped_liveries(const Path& liveries_dir, const std::vector<std::string>& previous,
                            const std::vector<std::string>& expanded) {
  std::vector<platform::FileIdentity> kept_folders;
  for (const std::string& reference : expanded) {
    if (auto identity = livery_identity(liveries_dir, reference, Links::follow)) {
      kept_folders.push_back(*identity);
    }
  }
  for (const std::string& reference : previous) {
    if (std::ranges::binary_search(expanded, reference)) continue;
    const auto identity = livery_identity(liveries_dir, reference, Links::do_not_follow);
    if (identity && std::ranges::find(kept_folders, *identity) != kept_folders.end()) continue;
    remove_livery_dir(liveries_dir, reference);
  }
}

}  // namespace

Result<void> install_pack(const PackInfo& pack, const Path& liveries_dir,
                          const AliasGroups& aliases, const ProgressReport& report_progress,
                          const BlockingRunner& run_blocking) {
  auto busy = FolderBusyMark::claim(liveries_dir);
  if (!busy) return std::unexpected(busy.error());

  auto archive = download_pack(pack, report_progress);
  if (!archive) return std::unexpected(archive.error());

  report_progress("extract", 0, 1);
  // On failure an archive of the pack's own name stays, complete, for a look at what went wrong;
  // the next download of the same pack overwrites it.
  auto unpacked =
      run_blocking([path = archive->path(), liveries_dir, references = pack.liveries, aliases] {
        if (auto extracted = extract_zip(path, liveries_dir); !extracted) return extracted;
        return duplicate_for_variants(liveries_dir, references, aliases);
      });
  if (!unpacked) return unpacked;
  archive->remove();

  std::vector<std::string> expanded = expand_liveries(pack.liveries, aliases);
  InstalledState state = read_state(liveries_dir);
  const std::string key = std::to_string(pack.id);
  if (const auto previous = state.find(key); previous != state.end()) {
    purge_dropped_liveries(liveries_dir, previous->second.liveries, expanded);
  }
  state.insert_or_assign(key, InstalledPack{pack.name, pack.version, std::move(expanded)});
  if (auto written = write_state(liveries_dir, state); !written) return written;

  report_progress("done", 1, 1);
  return {};
}

}  // namespace ornaway::core
