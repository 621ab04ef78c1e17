/*
 * Replays the journal, if there is one, then sweeps up staging folders; readers go through a
 * wrapper that first checks whether there is anything to do.
 */
#include "core/recovery.h"

#include "core/folder_busy_mark.h"
#include "core/install_journal.h"
#include "core/staged_change.h"
#include "core/staging_area.h"

namespace ornaway::core {

Result<void> recover_interrupted_action(const platform::Path& liveries_dir,
                                        const StepObserver& observe) {
  auto journal = read_journal(liveries_dir);
  if (!journal) return std::unexpected(journal.error());
  if (*journal) {
    if (auto resumed = resume_journal(liveries_dir, std::move(**journal), observe); !resumed) {
      return resumed;
    }
  }
  // Reached only without a journal or once its work is settled: after a failure the staging area
  // must stay, since it may hold folders still to be put back.
  remove_leftover_staging(liveries_dir);
  return {};
}

void recover_when_idle(const platform::Path& liveries_dir) {
  const auto absent = [](const platform::Path& path) {
    return platform::file_kind(path, platform::Links::do_not_follow) == platform::FileKind::none;
  };
  if (absent(journal_path(liveries_dir)) && absent(liveries_dir / STAGING_FOLDER)) return;
  auto busy = FolderBusyMark::claim(liveries_dir);
  if (!busy) return;
  (void)recover_interrupted_action(liveries_dir);
}

}  // namespace ornaway::core
