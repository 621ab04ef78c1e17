#include "core/uninstall.h"

#include "core/folder_busy_mark.h"
#include "core/install_state.h"
#include "core/livery_place.h"

namespace ornaway::core {

using platform::FileKind;
using platform::Links;
using platform::Path;

Result<void> uninstall_pack(std::int64_t pack_id, const Path& liveries_dir) {
  // Without the folder there is no state file, so no record to remove.
  if (platform::file_kind(liveries_dir, Links::follow) != FileKind::directory) return {};
  auto busy = FolderBusyMark::claim(liveries_dir);
  if (!busy) return std::unexpected(busy.error());

  auto state = read_state_for_change(liveries_dir);
  if (!state) return std::unexpected(state.error());
  const std::string key = std::to_string(pack_id);
  auto record = state->extract(key);
  if (record.empty()) return {};
  remove_livery_dirs_except(liveries_dir, record.mapped().liveries,
                            places_of_other_packs(liveries_dir, *state, key));
  return write_state(liveries_dir, *state);
}

}  // namespace ornaway::core
