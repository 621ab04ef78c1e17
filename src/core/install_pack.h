#pragma once

// Installing or updating one pack in one Liveries folder: download with a digest check, unpacking
// and variant links on a blocking thread, purge of what the previous version had and the new one
// lacks, and the pack's record in the folder's state file.

#include <cstdint>
#include <functional>

#include "core/pack_download.h"
#include "core/records.h"
#include "platform/platform.h"

namespace ornaway::core {

/// Runs one job on a thread meant for blocking work, waits for it and answers its result, or
/// the runner's own text when the job could not be run to its end.
using BlockingRunner = std::function<Result<void>(std::function<Result<void>()>)>;

/// Installs `pack` into `liveries_dir`, reporting "download" progress as bytes arrive, "extract"
/// once the digest matched and "done" once the state file is written. Unpacking and linking run
/// through `run_blocking`. Refused at once while the folder has another pack action under way.
/// `cancel_install` stops the download, which then fails with CANCELLED_TEXT and writes nothing
/// into the folder; once unpacking has begun the installation runs to its end.
Result<void> install_pack(const PackInfo& pack, const platform::Path& liveries_dir,
                          const AliasGroups& aliases, const ProgressReport& report_progress,
                          const BlockingRunner& run_blocking);

}  // namespace ornaway::core
