#include "core/uninstall.h"

#include "core/file_records.h"
#include "core/folder_busy_mark.h"
#include "core/install_state.h"
#include "core/livery_place.h"
#include "core/recovery.h"
#include "core/staged_change.h"

namespace ornaway::core {

using platform::FileKind;
using platform::Links;
using platform::Path;

Result<void> uninstall_pack(std::int64_t pack_id, const Path& liveries_dir,
                            const StepObserver& observe_step) {
  // Without the folder there is no state file, so no record to remove.
  if (platform::file_kind(liveries_dir, Links::follow) != FileKind::directory) return {};
  auto busy = FolderBusyMark::claim(liveries_dir);
  if (!busy) return std::unexpected(busy.error());
  if (auto recovered = recover_interrupted_action(liveries_dir, observe_step); !recovered) {
    return recovered;
  }

  auto state = read_state_for_change(liveries_dir);
  if (!state) return std::unexpected(state.error());
  const std::string key = std::to_string(pack_id);
  const auto record = state->find(key);
  if (record == state->end()) return {};
  const std::vector<std::string> references = removable_references(
      liveries_dir, record->second.liveries, places_of_other_packs(liveries_dir, *state, key));
  // With a record of what the pack wrote, only that goes; without one (a pack installed before
  // such records), its whole livery folders do.
  const auto files = current_pack_files(liveries_dir, key, record->second.version);
  auto removed = files ? remove_staged_by_file(liveries_dir, key, references, *files, observe_step)
                       : remove_staged(liveries_dir, key, references, observe_step);
  if (removed) record_pack_files(liveries_dir, key, std::nullopt);
  return removed;
}

}  // namespace ornaway::core
