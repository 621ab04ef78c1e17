/*
 * Derives each path of an action's staging area from three values: the Liveries folder, the area's
 * name and the aircraft folders that need a root of their own. `plan` finds those aircraft by
 * probing the disk, while `named` rebuilds an area from recorded values without probing, so the
 * same values give the same paths after an interruption. The path methods only compute; `create`
 * has to run before anything is put at those paths, and `remove` takes the roots away at the end.
 */
#include "core/staging_area.h"

#include <algorithm>

#include "core/random_name.h"

namespace ornaway::core {

namespace {

using platform::FileKind;
using platform::Links;
using platform::Path;

// The length of random_name()'s names.
constexpr std::size_t name_length = 16;

// The name becomes one piece of a path that is later deleted whole, so only 16 lower-case
// hexadecimal digits pass: "0123456789abcdef" does, while "..", a separator or a capital does not.
bool is_fresh_name(std::string_view name) {
  return name.size() == name_length && std::ranges::all_of(name, [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

// Whether the aircraft folder leads to another volume than the Liveries folder.
bool on_another_volume(const Path& liveries_dir, std::string_view aircraft) {
  const Path folder = liveries_dir / platform::from_utf8(aircraft);
  if (platform::file_kind(folder, Links::do_not_follow) != FileKind::link) return false;
  const auto there = platform::file_identity(folder, Links::follow);
  const auto here = platform::file_identity(liveries_dir, Links::follow);
  // An identity that cannot be read, as when the link's target is gone, counts as the same volume,
  // and the aircraft then uses the root in the Liveries folder.
  return there && here && there->volume != here->volume;
}

}  // namespace

StagingArea StagingArea::plan(const Path& liveries_dir, std::span<const std::string> references) {
  std::vector<std::string> own_roots;
  for (const std::string& reference : references) {
    const auto pieces = split_recorded_reference(reference);
    if (!pieces) continue;
    const std::string aircraft(pieces->aircraft);
    // The list is searched first, so an aircraft already in it is neither added twice nor probed
    // again: "A/x", "A/y" and "B/z", with only A on another volume, give {A}.
    if (std::ranges::find(own_roots, aircraft) == own_roots.end() &&
        on_another_volume(liveries_dir, aircraft)) {
      own_roots.push_back(aircraft);
    }
  }
  return StagingArea(liveries_dir, random_name(), std::move(own_roots));
}

// The own roots must be those of the planned area: with a different list, `root` would look for an
// aircraft's set-aside folders in the wrong place.
std::optional<StagingArea> StagingArea::named(const Path& liveries_dir, std::string name,
                                              std::vector<std::string> own_roots) {
  if (!is_fresh_name(name)) return std::nullopt;
  if (!std::ranges::all_of(
          own_roots, [](const std::string& aircraft) { return is_valid_component(aircraft); })) {
    return std::nullopt;
  }
  return StagingArea(liveries_dir, std::move(name), std::move(own_roots));
}

// With "F-16C" among the own roots, its part is F-16C/.ornaway.staging/<name> below the Liveries
// folder; an aircraft not listed gets .ornaway.staging/<name>.
Path StagingArea::root(std::string_view aircraft) const {
  const bool own = std::ranges::find(m_own_roots, aircraft) != m_own_roots.end();
  const Path base = own ? m_liveries_dir / platform::from_utf8(aircraft) : m_liveries_dir;
  return base / STAGING_FOLDER / m_name;
}

std::vector<Path> StagingArea::roots() const {
  std::vector<Path> all{root("")};
  for (const std::string& aircraft : m_own_roots) all.push_back(root(aircraft));
  return all;
}

Path StagingArea::new_tree(std::string_view aircraft) const { return root(aircraft) / "new"; }

// The aircraft's name comes again below `new`, even inside its own root, because entry paths
// joined to `new_tree` begin with it.
Path StagingArea::staged(const LiveryReference& livery) const {
  return new_tree(livery.aircraft) / platform::from_utf8(livery.aircraft) /
         platform::from_utf8(livery.livery);
}

Path StagingArea::replaced(const LiveryReference& livery) const {
  return root(livery.aircraft) / "replaced" / platform::from_utf8(livery.aircraft) /
         platform::from_utf8(livery.livery);
}

Path StagingArea::dropped(const LiveryReference& livery) const {
  return root(livery.aircraft) / "dropped" / platform::from_utf8(livery.aircraft) /
         platform::from_utf8(livery.livery);
}

Result<void> StagingArea::create() const {
  for (const Path& folder : roots()) {
    if (auto parent = platform::create_directories(folder.parent_path()); !parent) return parent;
    // The area's own folder must be new: nothing of another action is ever mixed into it.
    if (platform::file_kind(folder, Links::do_not_follow) != FileKind::none) {
      return std::unexpected("Dossier de préparation déjà présent : " + platform::to_utf8(folder));
    }
    for (const char* part : {"new", "replaced", "dropped"}) {
      if (auto created = platform::create_directories(folder / part); !created) return created;
    }
  }
  return {};
}

// `replaced` and `dropped` are left alone, since they may hold the only copy of a folder set
// aside.
Result<void> StagingArea::clear_new_trees() const {
  for (const Path& folder : roots()) {
    if (auto removed = platform::remove_tree(folder / "new"); !removed) return removed;
    if (auto created = platform::create_directories(folder / "new"); !created) return created;
  }
  return {};
}

Result<void> StagingArea::remove() const {
  Result<void> outcome;
  for (const Path& folder : roots()) {
    if (platform::file_kind(folder, Links::do_not_follow) != FileKind::none) {
      if (auto removed = platform::remove_tree(folder); !removed && outcome) outcome = removed;
    }
    const Path parent = folder.parent_path();
    const auto left = platform::list_directory(parent);
    // The parent is shared between areas, so it goes only once empty; failing to remove it does
    // not change the outcome.
    if (left && left->empty()) (void)platform::remove_empty_directory(parent);
  }
  return outcome;
}

void remove_leftover_staging(const Path& liveries_dir) {
  std::vector<Path> places{liveries_dir / STAGING_FOLDER};
  if (const auto aircraft = platform::list_directory(liveries_dir)) {
    for (const auto& entry : *aircraft) {
      // The path passes through an aircraft folder that is a link, which is how areas on other
      // volumes are found; only a link at the staging folder itself is not followed.
      if (platform::file_kind(entry.path / STAGING_FOLDER, Links::do_not_follow) !=
          FileKind::none) {
        places.push_back(entry.path / STAGING_FOLDER);
      }
    }
  }
  for (const Path& place : places) {
    if (platform::file_kind(place, Links::do_not_follow) != FileKind::none) {
      (void)platform::remove_tree(place);
    }
  }
}

}  // namespace ornaway::core
