#pragma once

// Mending an installed pack: the files of its index that are missing or whose contents differ
// are fetched again, through the same path as an update, and nothing else is touched; a
// player's own files are never looked at.

#include <cstddef>

#include "core/install_pack.h"
#include "core/records.h"
#include "platform/platform.h"

namespace ornaway::core {

/// Hashes the installed files that the index of `pack` lists, on two cores, and fetches again
/// those that are missing or differ: the entries alone when the server answers ranges, the whole
/// archive otherwise or when most files need it. Answers how many files were mended (0 when the
/// pack was intact, and then nothing is fetched). Refused as verify_pack is.
Result<std::size_t> repair_pack(const PackInfo& pack, const platform::Path& liveries_dir,
                                const AliasGroups& aliases, const ProgressReport& report_progress,
                                const BlockingRunner& run_blocking,
                                const InstallOptions& options = {});

}  // namespace ornaway::core
