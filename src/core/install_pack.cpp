#include "core/install_pack.h"

#include <atomic>
#include <optional>

#include "core/disk_space.h"
#include "core/folder_busy_mark.h"
#include "core/install_cancel.h"
#include "core/install_state.h"
#include "core/recovery.h"
#include "core/staged_change.h"
#include "core/streamed_unpack.h"
#include "zip/archive.h"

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
  if (auto state = read_state_for_change(liveries_dir); !state) {
    return std::unexpected(state.error());
  }
  if (auto room =
          check_space_for_download(platform::temporary_folder(), liveries_dir, pack.size_bytes, 0);
      !room) {
    return room;
  }

  // A cancel is taken until the swap begins; the watch goes then, and later requests find no
  // installation to stop.
  std::atomic<bool> cancel{false};
  std::optional<CancelWatch> watch(std::in_place, liveries_dir, pack.id, cancel);
  StagedOptions staged_options{.observe_step = options.observe_step,
                               .cancel = &cancel,
                               .before_swap = [&] { watch.reset(); }};
  auto staged = StagedInstall::begin(liveries_dir, pack, aliases, staged_options);
  if (!staged) return std::unexpected(staged.error());
  // Entries are unpacked into the staging area as their bytes arrive; nothing of it counts before
  // the digest of the whole archive holds.
  StreamedUnpack streamed(staged->target());
  DownloadOptions download = options.download;
  download.cancel = &cancel;
  download.report_arrival = [&](TemporaryArchive& file, std::uint64_t bytes_in_file) {
    streamed.arrived(file, bytes_in_file);
  };
  auto archive = download_pack(pack, report_progress, download);
  if (!archive) {
    streamed.abandon();
    return std::unexpected(archive.error());
  }

  report_progress("extract", 0, 1);
  // On failure an archive of the pack's own name stays, complete, for a look at what went wrong;
  // the next download of the same pack overwrites it.
  auto installed = run_blocking([&]() -> Result<void> {
    auto file = platform::File::open_for_reading(archive->path());
    if (!file) return std::unexpected(file.error());
    auto opened = zip::Archive::open(std::move(*file));
    if (!opened) return std::unexpected("Zip invalide : " + opened.error());
    // What was unpacked while the archive arrived stands only as far as it agrees with the
    // central directory; the rest, or everything again, comes from the file.
    const auto unpacked_before = streamed.finish(*opened);
    if (!unpacked_before) {
      if (auto dropped = staged->drop_unpacked(); !dropped) return dropped;
    }
    if (auto unpacked = staged->unpack(*opened, unpacked_before.value_or(0)); !unpacked) {
      return unpacked;
    }
    return staged->finish();
  });
  if (!installed) return installed;
  archive->remove();
  TemporaryArchive::remove_other_parts(pack.id, pack.sha256);

  report_progress("done", 1, 1);
  return {};
}

}  // namespace ornaway::core
