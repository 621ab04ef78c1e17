#include "core/whole_install.h"

#include <algorithm>

#include "base/ascii.h"
#include "base/entry_path.h"
#include "core/staged_change.h"
#include "core/streamed_unpack.h"
#include "zip/archive.h"

namespace ornaway::core {

using platform::Path;

LeftBehind left_behind_of(const std::set<std::string>& recorded, std::span<const std::string> kept,
                          std::span<const std::string> liveries) {
  std::set<std::string> kept_folded;
  for (const std::string& path : kept) kept_folded.insert(ascii_lower(path));
  LeftBehind left_behind;
  for (const std::string& path : recorded) {
    // The same file on Windows, which the new version writes.
    if (kept_folded.contains(ascii_lower(path))) continue;
    for (const std::string& reference : liveries) {
      if (path.size() > reference.size() + 1 && path.starts_with(reference) &&
          path[reference.size()] == '/') {
        left_behind[reference].insert(path.substr(reference.size() + 1));
        break;
      }
    }
  }
  return left_behind;
}

namespace {

// The paths below Liveries of the archive's files.
std::vector<std::string> file_paths(const zip::Archive& archive) {
  std::vector<std::string> paths;
  for (std::size_t entry = 0; entry < archive.entry_count(); ++entry) {
    std::string name = archive.record(entry).name;
    if (name.empty() || name.back() == '/' || name.back() == '\\') continue;
    std::ranges::replace(name, '\\', '/');
    std::string path;
    for (const std::string_view piece : entry_path_components(name)) {
      if (!path.empty()) path += '/';
      path += piece;
    }
    if (!path.empty()) paths.push_back(std::move(path));
  }
  return paths;
}

}  // namespace

Result<void> install_whole_archive(const PackInfo& pack, const Path& liveries_dir,
                                   const AliasGroups& aliases, const PreviousVersion& previous,
                                   const ProgressReport& report_progress,
                                   const BlockingRunner& run_blocking,
                                   const InstallOptions& options,
                                   const StagedOptions& staged_options) {
  auto staged = StagedInstall::begin(liveries_dir, pack, aliases, staged_options);
  if (!staged) return std::unexpected(staged.error());
  // Entries are unpacked into the staging area as their bytes arrive; nothing of it counts before
  // the digest of the whole archive holds.
  StreamedUnpack streamed(staged->target());
  DownloadOptions download = options.download;
  download.cancel = staged_options.cancel;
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
    if (previous.files) {
      std::set<std::string> recorded;
      for (const auto& [path, sha256] : previous.files->files) recorded.insert(path);
      for (const auto& [reference, paths] :
           left_behind_of(recorded, file_paths(*opened), pack.liveries)) {
        staged->leave_behind(reference, paths);
      }
      if (auto stripped = staged->strip_dropped(previous.liveries, *previous.files); !stripped) {
        return stripped;
      }
    }
    return staged->finish();
  });
  if (!installed) return installed;
  archive->remove();
  TemporaryArchive::remove_other_parts(pack.id, pack.sha256);
  return {};
}

}  // namespace ornaway::core
