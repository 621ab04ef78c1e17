#pragma once

// Installing or updating one pack in one Liveries folder: download with a digest check, unpacking
// into a staging area (while the archive arrives, then from the file) and the swap into place on
// a blocking thread, variant links, the purge of what the previous version had and the new one
// lacks, and the pack's record in the folder's state file. All or nothing: whatever fails, the
// livery folders and the record are as they were.

#include <cstdint>
#include <functional>

#include "core/pack_download.h"
#include "core/records.h"
#include "core/step_observer.h"
#include "platform/platform.h"

namespace ornaway::core {

/// Runs one job on a thread meant for blocking work, waits for it and answers its result, or
/// the runner's own text when the job could not be run to its end.
using BlockingRunner = std::function<Result<void>(std::function<Result<void>()>)>;

/// What tests change of an installation.
struct InstallOptions {
  DownloadOptions download;
  /// Told each step of the staged change (see core/staged_change).
  StepObserver observe_step;
};

/// Installs `pack` into `liveries_dir`, reporting "download" progress as bytes arrive, "extract"
/// once the digest matched and "done" once the state file is written. Unpacking and the swap run
/// through `run_blocking`. Refused at once while the folder has another pack action under way;
/// an action that a process left in the middle there is finished or undone first.
/// `cancel_install` stops it until its livery folders begin to be swapped in: it then fails with
/// CANCELLED_TEXT and leaves the folder as it was; from the swap on it runs to its end.
Result<void> install_pack(const PackInfo& pack, const platform::Path& liveries_dir,
                          const AliasGroups& aliases, const ProgressReport& report_progress,
                          const BlockingRunner& run_blocking, const InstallOptions& options = {});

}  // namespace ornaway::core
