/*
 * Builds the two-level path of a livery from checked names and deletes by the kind of what stands
 * there, so a bad name ends the call before the disk is looked at.
 */
#include "core/livery_place.h"

namespace ornaway::core {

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
  if (!place) return {};
  // Seen without following, a link to a folder counts as a link, so remove_tree is given real
  // folders only.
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

}  // namespace ornaway::core
