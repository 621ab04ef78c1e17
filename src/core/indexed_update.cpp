/*
 * Works out what an installed pack already holds and carries out an update plan that needs only
 * part of the archive. present_files and pack_folders look at the Liveries folder and have to run
 * before it changes; their results go into the plan and the new per-file record.
 * apply_through_index fetches the planned ranges, matches the archive's entries to the index, and
 * builds the new version in a staging area from unpacked entries and copies of installed files.
 * What it wrote is hashed against the index before the staging is finished. Each failure carries a
 * flag telling the caller whether to turn to the whole archive.
 */
#include "core/indexed_update.h"

#include <algorithm>
#include <map>

#include "base/entry_path.h"
#include "base/livery_reference.h"
#include "base/text_pieces.h"
#include "core/extract_zip.h"
#include "core/fetched_ranges.h"
#include "core/file_copy.h"
#include "core/file_digests.h"
#include "core/staged_change.h"
#include "zip/archive.h"

namespace ornaway::core {

namespace {

using platform::FileKind;
using platform::Links;
using platform::Path;

Path below(const Path& root, std::string_view path) {
  Path place = root;
  // Joined piece by piece, so that the index's "/" becomes the platform's own separator and empty
  // pieces add nothing.
  for (const std::string_view piece : non_empty_pieces(path, "/")) {
    place /= platform::from_utf8(piece);
  }
  return place;
}

// The livery of `liveries` that holds `path`, and the path below its folder; names are compared
// byte for byte, as the archive's entries are.
std::optional<std::pair<std::string, std::string>> livery_of(
    std::string_view path, std::span<const std::string> liveries) {
  for (const std::string& reference : liveries) {
    // The length test keeps the index below in range and demands something after the slash. With
    // "A320/Blue" (9 characters), "A320/Blue/a" gives "a", "A320/Blue/" is too short at 10, and
    // "A320/Bluebird/a" fails because its character at 9 is not a slash.
    if (path.size() > reference.size() + 1 && path.starts_with(reference) &&
        path[reference.size()] == '/') {
      return std::pair(reference, std::string(path.substr(reference.size() + 1)));
    }
  }
  return std::nullopt;
}

// The entry of the archive that each fetched file of the plan is: the same local header and the
// same path below Liveries.
std::optional<std::vector<std::size_t>> entries_of(const zip::Archive& archive,
                                                   const PackIndex& index,
                                                   std::span<const std::size_t> fetched) {
  std::map<std::uint64_t, std::size_t> by_offset;
  for (std::size_t entry = 0; entry < archive.entry_count(); ++entry) {
    // emplace keeps the first entry when two records name the same local header.
    by_offset.emplace(archive.record(entry).local_header_offset, entry);
  }
  std::vector<std::size_t> entries;
  for (const std::size_t file : fetched) {
    const auto found = by_offset.find(index.files[file].header_offset);
    if (found == by_offset.end()) return std::nullopt;
    // A copy, since the separators are rewritten to compare the name with the index's path.
    std::string name = archive.record(found->second).name;
    std::ranges::replace(name, '\\', '/');
    std::string path;
    for (const std::string_view piece : entry_path_components(name)) {
      if (!path.empty()) path += '/';
      path += piece;
    }
    // One mismatch refuses the whole set: the index then describes another archive, and the caller
    // asks for the whole download.
    if (path != index.files[file].path) return std::nullopt;
    entries.push_back(found->second);
  }
  return entries;
}

Result<void> copy_contents(const Path& from, const Path& to) {
  // The staging area may not have this folder yet, for instance when none of the livery's files
  // was fetched.
  if (auto created = platform::create_directories(to.parent_path()); !created) return created;
  return copy_file_contents(from, to);
}

}  // namespace

std::vector<PresentFile> present_files(const Path& liveries_dir, const PackIndex& index,
                                       const std::optional<PackFiles>& record) {
  std::vector<PresentFile> present;
  // With a record, the disk is not looked at: the recorded digests stand for the files, and the
  // true flag marks them as the pack's own.
  if (record) {
    for (const auto& [path, sha256] : record->files) present.push_back({path, sha256, true});
    return present;
  }
  std::vector<Path> places;
  for (const PackIndexFile& file : index.files) places.push_back(below(liveries_dir, file.path));
  const auto digests = hash_files(places);
  for (std::size_t at = 0; at < index.files.size(); ++at) {
    // Digests come back in the order of the places. A file without one is left out, so the plan
    // sees it as not there.
    if (digests[at]) present.push_back({index.files[at].path, *digests[at], false});
  }
  return present;
}

std::vector<std::string> paths_of(const PackIndex& index) {
  std::vector<std::string> paths;
  for (const PackIndexFile& file : index.files) paths.push_back(file.path);
  return paths;
}

std::set<std::string> pack_folders(const Path& liveries_dir, const PackIndex& index,
                                   const std::optional<PackFiles>& record,
                                   std::span<const std::string> recorded_liveries) {
  std::set<std::string> folders;
  for (const PackIndexFile& file : index.files) {
    const std::vector<std::string_view> pieces = non_empty_pieces(file.path, "/");
    std::string folder;
    // Stops before the last piece, the file's name: "A320/Blue/texture/a.dds" gives "A320",
    // "A320/Blue" and "A320/Blue/texture".
    for (std::size_t depth = 0; depth + 1 < pieces.size(); ++depth) {
      if (!folder.empty()) folder += '/';
      folder += pieces[depth];
      if (folders.contains(folder)) continue;
      const bool counted = record && record->folders.contains(folder);
      // Depth 0 is the aircraft folder, which liveries of other packs may share; an old record of
      // liveries is no ground to count it.
      const bool old_livery =
          !record && depth >= 1 &&
          std::ranges::any_of(recorded_liveries, [&](const std::string& reference) {
            // The added slash keeps "A320/Bluebird" from passing as a folder below "A320/Blue".
            return folder == reference || folder.starts_with(reference + "/");
          });
      // The disk is asked last, only when the records do not settle it. This test for a missing
      // folder is why the function must run before the update creates any.
      if (counted || old_livery ||
          platform::file_kind(below(liveries_dir, folder), Links::do_not_follow) ==
              FileKind::none) {
        folders.insert(folder);
      }
    }
  }
  return folders;
}

std::expected<void, IndexedFailure> apply_through_index(
    const PackInfo& pack, const PackIndex& index, const UpdatePlan& plan,
    const PreviousVersion& previous, const Path& liveries_dir, const AliasGroups& aliases,
    const ProgressReport& report_progress, const BlockingRunner& run_blocking,
    const InstallOptions& options, const StagedOptions& staged_options) {
  // Nothing to fetch when every file is there, as it is or under another name.
  std::unique_ptr<FetchedRanges> fetched;
  if (!plan.ranges.empty()) {
    RangeFetchOptions fetch_options;
    fetch_options.stall_limit = options.download.stall_limit;
    fetch_options.cancel = staged_options.cancel;
    auto ranges = fetch_ranges(pack.url, plan.ranges, index.archive_size, pack.id, report_progress,
                               fetch_options);
    if (!ranges) {
      return std::unexpected(
          IndexedFailure{ranges.error().whole_download_instead, std::move(ranges.error().text)});
    }
    fetched = std::move(*ranges);
  }
  report_progress("extract", 0, 1);

  std::optional<IndexedFailure> failure;
  // The runner's result carries only a text, so the reason with its flag goes out through
  // `failure`, which outlives the call.
  auto applied = run_blocking([&]() -> Result<void> {
    const auto give_up = [&](IndexedFailure why) {
      failure = std::move(why);
      return std::unexpected(failure->text);
    };
    std::optional<zip::Archive> archive;
    std::vector<std::size_t> entries;
    // The archive is opened and matched before the staging begins, so a wrong one is refused with
    // no staging area to give up.
    if (fetched) {
      auto opened = zip::Archive::open(std::move(fetched));
      if (!opened) return give_up({true, "the fetched ranges do not open: " + opened.error()});
      archive.emplace(std::move(*opened));
      auto found = entries_of(*archive, index, plan.fetched);
      if (!found) return give_up({true, "the archive's entries are not the index's"});
      entries = std::move(*found);
    }

    // From here on, each failure that asks for the whole archive abandons the staging first, so
    // that the caller can start over.
    auto staged = StagedInstall::begin(liveries_dir, pack, aliases, staged_options);
    if (!staged) return give_up({false, staged.error()});
    if (archive) {
      EntryWriter writer(staged->target());
      if (auto extracted = extract_entries(*archive, entries, writer); !extracted) {
        staged->abandon();
        return give_up({true, "an entry could not be unpacked: " + extracted.error()});
      }
    }
    const ExtractionTarget target = staged->target();
    const auto staged_path = [&](std::string_view path) {
      // front() needs a path with at least one piece. The root is asked for by aircraft, since the
      // staging area can have separate parts for some aircraft folders.
      const std::string_view aircraft = non_empty_pieces(path, "/").front();
      return below(target.root(aircraft), path);
    };
    for (const CopiedFile& copy : plan.copied) {
      const std::string& path = index.files[copy.file].path;
      if (!livery_of(path, pack.liveries)) {
        staged->abandon();
        return give_up({true, "a file of the index lies outside the pack's liveries"});
      }
      // The source is the installed file, possibly under another name; it is copied, not moved,
      // because the old version must stay complete until the swap.
      if (auto copied = copy_contents(below(liveries_dir, copy.from), staged_path(path)); !copied) {
        staged->abandon();
        return give_up({true, "a file could not be copied: " + copied.error()});
      }
    }

    // Every file written here must hold what the index says before anything is taken in.
    std::vector<std::size_t> written(plan.fetched.begin(), plan.fetched.end());
    for (const CopiedFile& copy : plan.copied) written.push_back(copy.file);
    std::vector<Path> places;
    for (const std::size_t file : written) places.push_back(staged_path(index.files[file].path));
    const auto digests = hash_files(places);
    for (std::size_t at = 0; at < written.size(); ++at) {
      // A file that could not be hashed has no digest and compares unequal too, so it is refused
      // like a wrong one.
      if (digests[at] != index.files[written[at]].sha256) {
        staged->abandon();
        return give_up(
            {true, index.files[written[at]].path + " does not hold what the index says"});
      }
    }

    // A livery that only loses files gets a new folder too: the old one's other files are
    // carried into it.
    const std::set<std::string> removed(plan.removed.begin(), plan.removed.end());
    const LeftBehind left_behind = left_behind_of(removed, paths_of(index), pack.liveries);
    for (const auto& [reference, paths] : left_behind) {
      const auto pieces = split_reference(reference);
      if (!pieces) continue;
      // Such a livery may have had no file written, and so no staged folder yet.
      if (auto created =
              platform::create_directories(below(target.root(pieces->aircraft), reference));
          !created) {
        staged->abandon();
        return give_up({false, created.error()});
      }
      staged->leave_behind(reference, paths);
    }
    // Without a per-file record nobody knows which files of a dropped livery are the pack's, so
    // nothing is stripped here.
    if (previous.files) {
      if (auto stripped = staged->strip_dropped(previous.liveries, *previous.files); !stripped) {
        return give_up({false, stripped.error()});
      }
    }
    if (auto finished = staged->finish(); !finished) return give_up({false, finished.error()});
    return {};
  });
  // Looked at first, as it holds the flag. An error with `failure` empty comes from the runner
  // itself and does not lead to a whole download.
  if (failure) return std::unexpected(std::move(*failure));
  if (!applied) return std::unexpected(IndexedFailure{false, applied.error()});
  return {};
}

}  // namespace ornaway::core
