#pragma once

// The installation of a pack from its whole archive: downloaded with its digest checked, unpacked
// into a staging area (while it arrives), and taken into the Liveries folder all or nothing. The
// caller holds the folder's busy mark and has finished any interrupted action.

#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "core/file_records.h"
#include "core/install_pack.h"
#include "core/staged_change.h"

namespace ornaway::core {

/// Files of the pack's own, by livery reference, that the new version no longer has: paths below
/// the livery folder (see StagedInstall::leave_behind).
using LeftBehind = std::map<std::string, std::set<std::string>>;

/// The files of `recorded` (the pack's own, by path below Liveries) that lie in one of
/// `liveries` and that `kept` lacks, letter case aside, by livery.
LeftBehind left_behind_of(const std::set<std::string>& recorded, std::span<const std::string> kept,
                          std::span<const std::string> liveries);

/// What the launcher knows of the installed version of a pack: its record's liveries and, when it
/// recorded them, the files it wrote.
struct PreviousVersion {
  std::vector<std::string> liveries;
  std::optional<PackFiles> files;
};

/// Downloads, unpacks and takes in `pack` as install_pack does. With the files that the launcher
/// wrote for the installed version, those that the new archive no longer has are left out of
/// what the new livery folders carry over from the old ones, and the liveries it drops lose those
/// files only. `staged` is handed to the staging (the cancel it holds also stops the download).
Result<void> install_whole_archive(const PackInfo& pack, const platform::Path& liveries_dir,
                                   const AliasGroups& aliases, const PreviousVersion& previous,
                                   const ProgressReport& report_progress,
                                   const BlockingRunner& run_blocking,
                                   const InstallOptions& options, const StagedOptions& staged);

}  // namespace ornaway::core
