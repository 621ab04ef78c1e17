#include "core/uninstall.h"

#include <string>

#include "core/folder_busy_mark.h"
#include "core/install_state.h"
#include "core/livery_reference.h"

namespace ornaway::core {

using platform::FileKind;
using platform::Links;
using platform::Path;

void remove_livery_dir(const Path& liveries_dir, std::string_view reference) {
  const auto pieces = split_recorded_reference(reference);
  if (!pieces) return;
  const Path aircraft_folder = liveries_dir / platform::from_utf8(pieces->aircraft);
  const Path livery_folder = aircraft_folder / platform::from_utf8(pieces->livery);

  switch (platform::file_kind(livery_folder, Links::do_not_follow)) {
    case FileKind::directory:
      (void)platform::remove_tree(livery_folder);
      break;
    case FileKind::link:
      (void)platform::remove_link(livery_folder);
      break;
    default:
      break;  // a file is not a livery folder; nothing stands there otherwise
  }

  const auto entries = platform::list_directory(aircraft_folder);
  if (entries && entries->empty()) (void)platform::remove_empty_directory(aircraft_folder);
}

Result<void> uninstall_pack(std::int64_t pack_id, const Path& liveries_dir) {
  auto busy = FolderBusyMark::claim(liveries_dir);
  if (!busy) return std::unexpected(busy.error());

  InstalledState state = read_state(liveries_dir);
  auto record = state.extract(std::to_string(pack_id));
  if (record.empty()) return {};
  for (const std::string& reference : record.mapped().liveries) {
    remove_livery_dir(liveries_dir, reference);
  }
  return write_state(liveries_dir, state);
}

}  // namespace ornaway::core
