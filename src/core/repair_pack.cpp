/*
 * Compares the installed files with the server's index and writes again only what differs. The
 * busy mark is held from before recovery until the return, so the record, the hashes and the
 * changes all concern the same folder. The index route is tried first; the whole archive is the
 * fallback, and both end in the same new file record.
 */
#include "core/repair_pack.h"

#include <atomic>
#include <optional>

#include "core/file_records.h"
#include "core/folder_busy_mark.h"
#include "core/indexed_update.h"
#include "core/install_cancel.h"
#include "core/install_state.h"
#include "core/pack_index_fetch.h"
#include "core/recovery.h"
#include "core/verify_pack.h"

namespace ornaway::core {

Result<std::size_t> repair_pack(const PackInfo& pack, const platform::Path& liveries_dir,
                                const AliasGroups& aliases, const ProgressReport& report_progress,
                                const BlockingRunner& run_blocking, const InstallOptions& options) {
  if (!names_an_index(pack)) return std::unexpected(std::string(NO_INDEX_TEXT));
  if (platform::file_kind(liveries_dir, platform::Links::follow) != platform::FileKind::directory) {
    return std::unexpected(std::string(NOT_INSTALLED_TEXT));
  }
  auto busy = FolderBusyMark::claim(liveries_dir);
  if (!busy) return std::unexpected(busy.error());
  // Must come before the state is read, since finishing or undoing an action can rewrite the
  // record.
  if (auto recovered = recover_interrupted_action(liveries_dir, options.observe_step); !recovered) {
    return std::unexpected(recovered.error());
  }
  auto state = read_state_for_change(liveries_dir);
  if (!state) return std::unexpected(state.error());
  const std::string key = std::to_string(pack.id);
  const auto record = state->find(key);
  if (record == state->end()) return std::unexpected(std::string(NOT_INSTALLED_TEXT));
  // The index describes the server's version only; mending another version with it would mix the
  // two in one folder.
  if (record->second.version != pack.version) {
    return std::unexpected("La version installée (v" + std::to_string(record->second.version) +
                           ") n'est pas celle du serveur (v" + std::to_string(pack.version) +
                           ") : mets d'abord le pack à jour");
  }
  auto index = fetch_pack_index(pack, options.download.stall_limit);
  if (!index) return std::unexpected(index.error());

  // What stands there now, whatever the record says; nothing is counted as the pack's own, so
  // nothing is removed.
  std::vector<PresentFile> present;
  if (auto hashed = run_blocking([&]() -> Result<void> {
        present = present_files(liveries_dir, *index, std::nullopt);
        return {};
      });
      !hashed) {
    return std::unexpected(hashed.error());
  }
  const UpdatePlan plan = plan_update(*index, present);
  const std::size_t mended = plan.fetched.size() + plan.copied.size();
  // An intact pack returns before anything is staged or the file record rewritten, and without a
  // "done" report.
  if (mended == 0) return std::size_t{0};

  // A repair fetches from the server as an update does, and is cancelled the same way.
  std::atomic<bool> cancel{false};
  // Held in an optional so that before_swap can end the watch early: the staged install then reads
  // the flag one last time, and no request can change it once the swap begins. Declared after
  // `cancel`, it is also destroyed before the flag it refers to.
  std::optional<CancelWatch> watch(std::in_place, liveries_dir, pack.id, cancel);
  const StagedOptions staged_options{.observe_step = options.observe_step,
                                     .cancel = &cancel,
                                     .before_swap = [&] { watch.reset(); }};
  bool repaired = false;
  if (!plan.whole_archive) {
    auto applied = apply_through_index(pack, *index, plan, {}, liveries_dir, aliases,
                                       report_progress, run_blocking, options, staged_options);
    // Only an error that asks for the whole download falls through to the archive below; any
    // other, a cancel included unless it asks for that, ends the repair here.
    if (!applied && !applied.error().whole_download_instead) {
      return std::unexpected(std::move(applied.error().text));
    }
    repaired = applied.has_value();
  }
  if (!repaired) {
    if (auto installed = install_whole_archive(pack, liveries_dir, aliases, {}, report_progress,
                                               run_blocking, options, staged_options);
        !installed) {
      return std::unexpected(installed.error());
    }
  }
  // The files are the index's again; the folders the pack counts stay as they were counted.
  const auto files = current_pack_files(liveries_dir, key, pack.version);
  // Without a file record for this version, the folders are worked out from the index and the
  // liveries recorded before the repair.
  PackFiles written{
      pack.version,
      {},
      files ? files->folders
            : pack_folders(liveries_dir, *index, std::nullopt, record->second.liveries)};
  for (const PackIndexFile& file : index->files) written.files.emplace(file.path, file.sha256);
  record_pack_files(liveries_dir, key, std::move(written));
  report_progress("done", 1, 1);
  // The count comes from the plan, whichever route was taken: 3 files to fetch and 2 to copy give
  // 5, even if the whole archive was installed.
  return mended;
}

}  // namespace ornaway::core
