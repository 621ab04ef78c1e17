#pragma once

// One pack action at a time per Liveries folder. An installation and a removal both rewrite the
// folder's state file from what they read earlier; two at once would lose one of the updates. A
// second action on a busy folder is refused at once rather than made to wait, since removals run
// on the window's thread.

#include <string_view>

#include "core/records.h"
#include "platform/platform.h"

namespace ornaway::core {

/// The refusal of an action on a folder that has one under way.
inline constexpr std::string_view FOLDER_BUSY_TEXT =
    "Une installation ou une désinstallation est déjà en cours dans ce dossier Liveries";

/// Marks a Liveries folder busy for as long as it lives; move-only. Folders are told apart by
/// their absolute, normalised paths.
class FolderBusyMark {
 public:
  /// Marks the folder, or fails with FOLDER_BUSY_TEXT when it is marked already.
  static Result<FolderBusyMark> claim(const platform::Path& liveries_dir);

  FolderBusyMark(FolderBusyMark&& other) noexcept;
  FolderBusyMark& operator=(FolderBusyMark&& other) noexcept;
  FolderBusyMark(const FolderBusyMark&) = delete;
  FolderBusyMark& operator=(const FolderBusyMark&) = delete;
  ~FolderBusyMark();

 private:
  explicit FolderBusyMark(platform::Path folder) : m_folder(std::move(folder)) {}
  void release() noexcept;

  platform::Path m_folder;  ///< empty once released or moved from
};

}  // namespace ornaway::core
