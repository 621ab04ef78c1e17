#include "core/install_pack.h"

#include <atomic>
#include <optional>

#include "core/disk_space.h"
#include "core/file_records.h"
#include "core/folder_busy_mark.h"
#include "core/indexed_update.h"
#include "core/install_cancel.h"
#include "core/install_state.h"
#include "core/pack_index_fetch.h"
#include "core/recovery.h"
#include "core/whole_install.h"

namespace ornaway::core {

using platform::Path;

Result<void> install_pack(const PackInfo& pack, const Path& liveries_dir,
                          const AliasGroups& aliases, const ProgressReport& report_progress,
                          const BlockingRunner& run_blocking, const InstallOptions& options) {
  if (auto created = platform::create_directories(liveries_dir); !created) return created;
  auto busy = FolderBusyMark::claim(liveries_dir);
  if (!busy) return std::unexpected(busy.error());
  if (auto recovered = recover_interrupted_action(liveries_dir, options.observe_step); !recovered) {
    return recovered;
  }
  // Read before anything is fetched: the folder stays locked until the end, and a state file
  // that cannot be read stops the installation before it writes anything.
  auto state = read_state_for_change(liveries_dir);
  if (!state) return std::unexpected(state.error());
  if (auto room =
          check_space_for_download(platform::temporary_folder(), liveries_dir, pack.size_bytes, 0);
      !room) {
    return room;
  }

  // A cancel is taken until the swap begins; the watch goes then, and later requests find no
  // installation to stop.
  std::atomic<bool> cancel{false};
  std::optional<CancelWatch> watch(std::in_place, liveries_dir, pack.id, cancel);
  const StagedOptions staged_options{.observe_step = options.observe_step,
                                     .cancel = &cancel,
                                     .before_swap = [&] { watch.reset(); }};

  // With the pack's index, an update fetches only what changed, and the launcher records what it
  // wrote file by file; without one (or with one it cannot trust) it goes on as it always has.
  const std::string key = std::to_string(pack.id);
  const auto previous = state->find(key);
  std::optional<PackIndex> index;
  if (names_an_index(pack)) {
    if (auto fetched = fetch_pack_index(pack, options.download.stall_limit)) {
      index = std::move(*fetched);
    }
  }
  std::optional<PackFiles> record;
  if (previous != state->end()) {
    record = current_pack_files(liveries_dir, key, previous->second.version);
  }
  const PreviousVersion installed_version{
      previous != state->end() ? previous->second.liveries : std::vector<std::string>{}, record};
  std::optional<PackFiles> written;
  if (index) {
    written = PackFiles{
        pack.version, {}, pack_folders(liveries_dir, *index, record, installed_version.liveries)};
    for (const PackIndexFile& file : index->files) written->files.emplace(file.path, file.sha256);
  }
  bool updated = false;
  if (index && previous != state->end()) {
    std::vector<PresentFile> present;
    if (auto hashed = run_blocking([&]() -> Result<void> {
          present = present_files(liveries_dir, *index, record);
          return {};
        });
        !hashed) {
      return hashed;
    }
    const UpdatePlan plan = plan_update(*index, present);
    if (!plan.whole_archive) {
      auto applied =
          apply_through_index(pack, *index, plan, installed_version, liveries_dir, aliases,
                              report_progress, run_blocking, options, staged_options);
      if (!applied && !applied.error().whole_download_instead) {
        return std::unexpected(std::move(applied.error().text));
      }
      updated = applied.has_value();
    }
  }
  if (!updated) {
    if (auto installed =
            install_whole_archive(pack, liveries_dir, aliases, installed_version, report_progress,
                                  run_blocking, options, staged_options);
        !installed) {
      return installed;
    }
  }
  record_pack_files(liveries_dir, key, std::move(written));

  report_progress("done", 1, 1);
  return {};
}

}  // namespace ornaway::core
