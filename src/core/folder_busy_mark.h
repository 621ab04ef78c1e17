#pragma once

// One pack action at a time per Liveries folder, across every launcher process. An installation
// and a removal both rewrite the folder's state file from what they read earlier; two at once
// would lose one of the updates. The mark is an operating-system lock on a file of the folder, so
// a second window or an ornaway-invoke run is held off as well as a second command of this
// process. A second action on a busy folder is refused at once rather than made to wait, since
// removals run on the window's thread.

#include <string_view>

#include "core/records.h"
#include "platform/platform.h"

namespace ornaway::core {

/// The refusal of an action on a folder that has one under way.
inline constexpr std::string_view FOLDER_BUSY_TEXT =
    "Une installation ou une désinstallation est déjà en cours dans ce dossier Liveries";

/// The lock file inside each Liveries folder. It stays after the action: removing it could let
/// two processes lock two different files of the same name.
inline constexpr std::string_view LOCK_FILE = ".ornaway.lock";

/// Marks a Liveries folder busy for as long as it lives; move-only.
class FolderBusyMark {
 public:
  /// Locks the folder, which must exist, or fails with FOLDER_BUSY_TEXT when an action holds it
  /// already, or with a text naming the lock file when that cannot be opened.
  static Result<FolderBusyMark> claim(const platform::Path& liveries_dir);

 private:
  explicit FolderBusyMark(platform::File lock) : m_lock(std::move(lock)) {}

  platform::File m_lock;  ///< locked while open
};

}  // namespace ornaway::core
