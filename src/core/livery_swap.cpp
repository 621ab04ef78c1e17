/*
 * Moves livery folders between their places and the staging area, and back again. Nothing is
 * remembered between calls: each function works out from what stands at the place and in the area
 * which moves are already done, and carries on from there. swap_in and swap_back recognise the new
 * folder by the identity recorded in the StagedLivery, while set_aside and put_back, which handle
 * liveries being dropped, only look at whether something stands at each path. A state that fits
 * none of the expected ones is reported and left alone.
 */
#include "core/livery_swap.h"

#include "core/livery_place.h"

namespace ornaway::core {

namespace {

using platform::FileIdentity;
using platform::FileKind;
using platform::Links;
using platform::Path;

// Links are not followed, so a link whose target is missing still counts as occupying its path.
bool stands(const Path& path) {
  return platform::file_kind(path, Links::do_not_follow) != FileKind::none;
}

// The same path holds the old folder before a swap and the new one after it, so only the identity
// tells which of the two is there.
bool holds(const Path& path, const FileIdentity& identity) {
  return platform::file_identity(path, Links::do_not_follow) == identity;
}

std::string unexpected_text(const Path& place) {
  return "Dossier de livrée inattendu, laissé tel quel : " + platform::to_utf8(place);
}

// Creates the parent of `to` first, because the area or the aircraft folder may not have it yet.
// Each error text starts with the path that failed.
Result<void> move(const Path& from, const Path& to) {
  if (auto created = platform::create_directories(to.parent_path()); !created) {
    return std::unexpected(platform::to_utf8(to.parent_path()) + " : " + created.error());
  }
  if (auto moved = platform::rename_new(from, to); !moved) {
    return std::unexpected(platform::to_utf8(from) + " : " + moved.error());
  }
  return {};
}

// The three places of a staged livery: its place under the Liveries folder, its staged folder
// and where what it replaces is set aside.
struct SwapPlaces {
  Path place;
  Path staged;
  Path replaced;
};

Result<SwapPlaces> swap_places(const Path& liveries_dir, const StagingArea& area,
                               const StagedLivery& livery) {
  const auto pieces = split_reference(livery.reference);
  const auto place = pieces ? livery_place(liveries_dir, *pieces) : std::nullopt;
  if (!place) return std::unexpected(unexpected_text(liveries_dir / livery.reference));
  return SwapPlaces{*place, area.staged(*pieces), area.replaced(*pieces)};
}

void remove_if_empty(const Path& folder) {
  const auto entries = platform::list_directory(folder);
  if (entries && entries->empty()) (void)platform::remove_empty_directory(folder);
}

}  // namespace

// Example with old folder A at the place and new folder B staged: the exchange puts B at the place
// and A at the staged name, then A moves to replaced. Without an exchange, A moves to replaced
// first and B then takes the empty place. A second run after a stop in between finds B in place
// with A still staged, or B staged with the place empty, and makes just the remaining move.
Result<void> swap_in(const Path& liveries_dir, const StagingArea& area, const StagedLivery& livery,
                     const StepObserver& observe) {
  const auto places = swap_places(liveries_dir, area, livery);
  if (!places) return std::unexpected(places.error());
  const auto& [place, staged, replaced] = *places;
  if (holds(place, livery.folder)) {
    // In place already; after an exchange, the replaced folder is still at the staged name.
    if (stands(staged) && !stands(replaced)) return move(staged, replaced);
    return {};
  }
  if (!holds(staged, livery.folder)) return std::unexpected(unexpected_text(staged));
  if (stands(place)) {
    // Something is already set aside for this livery, so what stands here now is neither the new
    // folder nor the one it replaced; moving it would need a second replaced slot.
    if (stands(replaced)) return std::unexpected(unexpected_text(place));
    // One step where the system can: the place is never empty. Else two renames.
    if (platform::exchange_paths(staged, place)) {
      if (observe) observe("half-swapped " + livery.reference);
      return move(staged, replaced);
    }
    if (auto aside = move(place, replaced); !aside) return aside;
    if (observe) observe("half-swapped " + livery.reference);
  }
  return move(staged, place);
}

Result<void> swap_back(const Path& liveries_dir, const StagingArea& area,
                       const StagedLivery& livery) {
  const auto places = swap_places(liveries_dir, area, livery);
  if (!places) return std::unexpected(places.error());
  const auto& [place, staged, replaced] = *places;
  if (holds(place, livery.folder)) {
    if (stands(staged)) {
      // Exchanged, and interrupted before the replaced folder was set aside.
      if (platform::exchange_paths(staged, place)) return {};
      return std::unexpected(unexpected_text(staged));
    }
    // The new folder has to leave first, as the replaced one can only return to an empty place.
    if (auto out = move(place, staged); !out) return out;
  } else if (!holds(staged, livery.folder)) {
    // The new folder is neither in place nor staged, so nothing is moved, not even the replaced
    // folder.
    return std::unexpected(unexpected_text(staged));
  }
  // Also reached when the new folder is still staged: this restores the old one after a stop
  // between the two renames, and does nothing if the swap never began.
  if (stands(replaced) && !stands(place)) return move(replaced, place);
  return {};
}

Result<void> set_aside(const Path& liveries_dir, const StagingArea& area,
                       const LiveryReference& livery) {
  const auto place = livery_place(liveries_dir, livery);
  if (!place) return {};
  // A file is not a livery folder: it stays, as removal in place leaves it.
  const FileKind kind = platform::file_kind(*place, Links::do_not_follow);
  if (kind == FileKind::directory || kind == FileKind::link) {
    const Path dropped = area.dropped(livery);
    if (stands(dropped)) return std::unexpected(unexpected_text(*place));
    if (auto aside = move(*place, dropped); !aside) return aside;
  }
  // Runs even when nothing was moved, so a repeat after a stop just past the rename still removes
  // the empty aircraft folder.
  remove_if_empty(place->parent_path());
  return {};
}

Result<void> put_back(const Path& liveries_dir, const StagingArea& area,
                      const LiveryReference& livery) {
  const auto place = livery_place(liveries_dir, livery);
  const Path dropped = area.dropped(livery);
  // An occupied place wins: the dropped folder then stays in the area and the call still succeeds.
  if (!place || !stands(dropped) || stands(*place)) return {};
  return move(dropped, *place);
}

}  // namespace ornaway::core
