#pragma once

// What an update or a repair must do to turn the files that are there into the files of a
// pack's index, decided from the index and those files' digests alone: which files stay, which
// are copied from a file already there with the same contents (a renamed file), which are
// fetched from the archive and with which byte ranges, which the new version no longer has, and
// whether fetching the whole archive would cost less. Nothing here touches the disk or the
// network.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "base/pack_index.h"

namespace ornaway::core {

/// The ZIP reader looks for the end record in the archive's last bytes: the record and the
/// longest comment. A fetch of the central directory covers them too.
inline constexpr std::uint64_t END_RECORD_SEARCH_BYTES = 22 + 0xFFFF;

/// A file that is there now, below the Liveries folder.
struct PresentFile {
  std::string path;    ///< as an index writes it
  std::string sha256;  ///< of its contents, as they are now
  /// The launcher wrote it for this pack (its per-file record says so), so it may remove it;
  /// any other file is only looked at.
  bool recorded = false;
};

/// Bytes `first` to `end` of the archive, `end` excluded.
struct ByteSpan {
  std::uint64_t first = 0;
  std::uint64_t end = 0;

  std::uint64_t size() const { return end - first; }
  bool operator==(const ByteSpan&) const = default;
};

/// A file of the index whose contents are already there under another path.
struct CopiedFile {
  std::size_t file = 0;  ///< its place in the index's files
  std::string from;      ///< the present file with those contents

  bool operator==(const CopiedFile&) const = default;
};

struct PlanLimits {
  /// Two ranges at most this far apart are fetched as one: the bytes between cost less than
  /// another request.
  std::uint64_t merge_gap = 64 * 1024;
  /// What one more request costs, counted in bytes, when the plan weighs ranges against the
  /// whole archive.
  std::uint64_t request_cost = 8 * 1024;
  /// The whole archive is fetched instead when the ranges cost at least this share of it, in
  /// percent.
  std::uint64_t whole_archive_percent = 80;
};

struct UpdatePlan {
  /// Fetching the whole archive costs less than the ranges (or nothing is there yet): the
  /// files are fetched as a whole download fetches them. `removed` still holds.
  bool whole_archive = false;
  std::vector<std::size_t> kept;     ///< files of the index there already, as they are
  std::vector<CopiedFile> copied;    ///< files whose contents are there under another path
  std::vector<std::size_t> fetched;  ///< files whose entries come from the archive
  /// Recorded files that the index no longer has (nor under another letter case), in path order.
  std::vector<std::string> removed;
  /// The ranges to ask for, in the archive's order: the fetched entries, neighbours merged, and
  /// last the central directory with the end records, which the reader needs to decode them.
  /// Empty when nothing is fetched or the whole archive is.
  std::vector<ByteSpan> ranges;
  std::uint64_t range_bytes = 0;  ///< the sum of their sizes

  bool operator==(const UpdatePlan&) const = default;
};

/// The plan for turning `present` into the files of `index` (a sound index: see
/// `pack_index_problem`). A present file is kept when it has the index's path and digest, and is
/// the source of a copy when it has the digest alone.
UpdatePlan plan_update(const PackIndex& index, std::span<const PresentFile> present,
                       const PlanLimits& limits = {});

}  // namespace ornaway::core
