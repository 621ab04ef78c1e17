#pragma once

// Updating or repairing an installed pack through its index: the files there are compared with
// the index (through the pack's per-file record, or hashed where they stand), and only the
// entries that differ are fetched, with range requests, decoded from the remote archive by the
// ZIP reader, checked against the index, unpacked into a staging area with the files that are
// there already, and taken in all or nothing as a whole installation is.

#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "base/pack_index.h"
#include "core/file_records.h"
#include "core/install_pack.h"
#include "core/staged_change.h"
#include "core/update_plan.h"
#include "core/whole_install.h"

namespace ornaway::core {

/// The files that are there, as the plan compares them with `index`: the pack's per-file record
/// of its installed version when there is one (its files recorded as the pack's own), else the
/// index's paths hashed where they stand, on two cores (nothing recorded: nothing is removed).
std::vector<PresentFile> present_files(const platform::Path& liveries_dir, const PackIndex& index,
                                       const std::optional<PackFiles>& record);

/// The paths of the index's files.
std::vector<std::string> paths_of(const PackIndex& index);

/// The folders of the index's files that the pack can count as its own: those that are not there
/// yet, those that the pack's per-file record counts, and, for a pack recorded before per-file
/// records (the state file's liveries only), those at or below its recorded livery places.
std::set<std::string> pack_folders(const platform::Path& liveries_dir, const PackIndex& index,
                                   const std::optional<PackFiles>& record,
                                   std::span<const std::string> recorded_liveries);

/// Why an update through the index did not end: a failure to report, or a reason to download
/// the whole archive instead (the server cannot serve the ranges, or what they hold is not what
/// the index says), in which case nothing has changed.
struct IndexedFailure {
  bool whole_download_instead = false;
  std::string text;
};

/// Carries out `plan` (which does not fetch the whole archive) for `pack`, whose index is
/// `index`: reports "download" with the bytes of the ranges, then "extract". The liveries that
/// the new version drops lose only the files that `previous` recorded, when it did.
/// `staged` is handed to the staging (the cancel it holds also stops the fetch).
std::expected<void, IndexedFailure> apply_through_index(
    const PackInfo& pack, const PackIndex& index, const UpdatePlan& plan,
    const PreviousVersion& previous, const platform::Path& liveries_dir, const AliasGroups& aliases,
    const ProgressReport& report_progress, const BlockingRunner& run_blocking,
    const InstallOptions& options, const StagedOptions& staged);

}  // namespace ornaway::core
