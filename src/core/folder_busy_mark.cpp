#include "core/folder_busy_mark.h"

#include <utility>

namespace ornaway::core {

Result<FolderBusyMark> FolderBusyMark::claim(const platform::Path& liveries_dir) {
  const platform::Path path = liveries_dir / LOCK_FILE;
  auto lock = platform::File::open_for_locking(path);
  if (!lock) {
    // Most often the file of a run under another account (as administrator) that this one may
    // not even read, or a folder this account may not write into.
    const bool present =
        platform::file_kind(path, platform::Links::do_not_follow) != platform::FileKind::none;
    return std::unexpected(
        "Verrou " + platform::to_utf8(path) +
        (present ? " illisible pour votre compte (un lancement en administrateur a pu le créer) ; "
                   "supprimez ce fichier puis réessayez : "
                 : " impossible à créer ; donnez à votre compte le droit d'écrire dans ce dossier "
                   "Liveries puis réessayez : ") +
        lock.error());
  }
  auto locked = lock->try_lock();
  if (!locked) return std::unexpected("Verrou " + platform::to_utf8(path) + " : " + locked.error());
  if (!*locked) return std::unexpected(std::string(FOLDER_BUSY_TEXT));
  return FolderBusyMark(std::move(*lock));
}

}  // namespace ornaway::core
