#pragma once

// The folders where a pack action prepares its work inside the Liveries folder, under the
// launcher's own name, so that every move into place is a rename within one volume: the new
// version of each livery before it is swapped in, and the folders it replaces or drops until the
// action ends. An aircraft folder that is a link to another volume (a player's move to another
// disk) gets a folder of its own inside it.
//
// Layout: <root>/.ornaway.staging/<name>/{new,replaced,dropped}/<Aircraft>/<Livery>, where <root>
// is the Liveries folder or such an aircraft folder, and <name> is fresh for each action.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/livery_reference.h"
#include "base/result.h"
#include "platform/platform.h"

namespace ornaway::core {

/// The folder of every staging area, at the top of the Liveries folder (and in aircraft folders
/// on other volumes).
inline constexpr std::string_view STAGING_FOLDER = ".ornaway.staging";

class StagingArea {
 public:
  /// A new area, not created yet, for an action on the livery folders of `references` (read
  /// leniently, as records are).
  static StagingArea plan(const platform::Path& liveries_dir,
                          std::span<const std::string> references);
  /// The area that a journal names; nothing when the name is not one the launcher gives or an
  /// aircraft name could lead elsewhere.
  static std::optional<StagingArea> named(const platform::Path& liveries_dir, std::string name,
                                          std::vector<std::string> own_roots);

  const std::string& name() const { return m_name; }
  /// The aircraft folders that hold a part of the area of their own.
  const std::vector<std::string>& own_roots() const { return m_own_roots; }

  /// Where the new version's entries are written: their paths are joined to this folder.
  platform::Path new_tree(std::string_view aircraft) const;
  /// The new version of a livery, before it is swapped in.
  platform::Path staged(const LiveryReference& livery) const;
  /// The folder (or link) that stood at a livery's place and that the new version replaced.
  platform::Path replaced(const LiveryReference& livery) const;
  /// A livery folder (or link) that the action removes, set aside until its end.
  platform::Path dropped(const LiveryReference& livery) const;

  /// Creates the area's folders; fails when they are there already.
  Result<void> create() const;
  /// Empties the folders where the new version is written.
  Result<void> clear_new_trees() const;
  /// Removes the area with everything in it, never following a link; goes on past failures and
  /// reports the first one.
  Result<void> remove() const;

 private:
  StagingArea(platform::Path liveries_dir, std::string name, std::vector<std::string> own_roots)
      : m_liveries_dir(std::move(liveries_dir)),
        m_name(std::move(name)),
        m_own_roots(std::move(own_roots)) {}

  std::vector<platform::Path> roots() const;
  platform::Path root(std::string_view aircraft) const;

  platform::Path m_liveries_dir;
  std::string m_name;
  std::vector<std::string> m_own_roots;
};

/// Removes every staging area left in `liveries_dir` by an action that could not remove its own
/// (a file held open, say), at the top and in each aircraft folder. Only when no journal is
/// pending; failures are passed over.
void remove_leftover_staging(const platform::Path& liveries_dir);

}  // namespace ornaway::core
