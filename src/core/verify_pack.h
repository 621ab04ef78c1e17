#pragma once

// Checking an installed pack file by file against its index: which of the files it wrote are
// missing and which no longer hold what the index says. Files that are not the pack's (a
// player's own, another pack's) are never looked at: only the index's paths are read.

#include <cstddef>
#include <string>
#include <vector>

#include "core/install_pack.h"
#include "core/records.h"
#include "platform/platform.h"

namespace ornaway::core {

/// The text when the pack's manifest entry names no index to check it against.
inline constexpr std::string_view NO_INDEX_TEXT =
    "Ce serveur ne publie pas d'index de ce pack : il ne peut pas être vérifié";
/// The text when the folder has no record of the pack.
inline constexpr std::string_view NOT_INSTALLED_TEXT =
    "Ce pack n'est pas installé dans ce dossier Liveries";

struct VerifyReport {
  std::size_t checked = 0;           ///< the files of the index
  std::vector<std::string> missing;  ///< their paths where no file stands, in the index's order
  std::vector<std::string> damaged;  ///< those whose contents differ, in the index's order

  bool intact() const { return missing.empty() && damaged.empty(); }
};

/// {"checked": N, "damaged": [...], "missing": [...]}
Json to_json(const VerifyReport& report);

/// Hashes, on `run_blocking`, each file that the index of `pack` lists below `liveries_dir`,
/// reporting "verify" progress with the bytes read and the index's total, and tells which are
/// missing or differ. Fails when the pack names no index, when the folder is busy, has no record
/// of the pack, or records another version than the manifest's (the index describes that one),
/// and with the index's own texts when it cannot be fetched or trusted. Changes nothing, but for
/// finishing or undoing an action that a process left in the middle, as every action does.
Result<VerifyReport> verify_pack(const PackInfo& pack, const platform::Path& liveries_dir,
                                 const ProgressReport& report_progress,
                                 const BlockingRunner& run_blocking);

}  // namespace ornaway::core
