/*
 * Turns a lock attempt that does not wait into an object that owns the open lock file, so the
 * claim lasts as long as the object.
 */
#include "core/folder_busy_mark.h"

#include <utility>

namespace ornaway::core {

Result<FolderBusyMark> FolderBusyMark::claim(const platform::Path& liveries_dir) {
  const platform::Path path = liveries_dir / LOCK_FILE;
  auto lock = platform::File::open_or_create(path);
  if (!lock) return std::unexpected("Verrou " + platform::to_utf8(path) + " : " + lock.error());
  auto locked = lock->try_lock();
  if (!locked) return std::unexpected("Verrou " + platform::to_utf8(path) + " : " + locked.error());
  // A false answer is no system error: the lock is held elsewhere.
  if (!*locked) return std::unexpected(std::string(FOLDER_BUSY_TEXT));
  return FolderBusyMark(std::move(*lock));
}

}  // namespace ornaway::core
