#include "core/update_plan.h"

#include <algorithm>
#include <map>
#include <set>

#include "base/ascii.h"

namespace ornaway::core {

namespace {

// The ranges of the fetched files, in the index's order (which is the archive's), merged when
// close, then the tail that holds the central directory and the end records.
std::vector<ByteSpan> ranges_of(const PackIndex& index, std::span<const std::size_t> fetched,
                                const PlanLimits& limits) {
  std::vector<ByteSpan> ranges;
  const auto add = [&](ByteSpan span) {
    if (!ranges.empty() && span.first <= ranges.back().end + limits.merge_gap) {
      ranges.back().end = std::max(ranges.back().end, span.end);
    } else {
      ranges.push_back(span);
    }
  };
  for (const std::size_t file : fetched) {
    add({index.files[file].header_offset, index.files[file].end()});
  }
  const std::uint64_t search = std::min(index.archive_size, END_RECORD_SEARCH_BYTES);
  add({std::min(index.directory_offset, index.archive_size - search), index.archive_size});
  return ranges;
}

// `percent` of `size`, rounded down, without overflowing.
std::uint64_t share(std::uint64_t size, std::uint64_t percent) {
  return size / 100 * percent + size % 100 * percent / 100;
}

}  // namespace

UpdatePlan plan_update(const PackIndex& index, std::span<const PresentFile> present,
                       const PlanLimits& limits) {
  UpdatePlan plan;
  std::map<std::string_view, const PresentFile*> by_path;
  std::map<std::string_view, const PresentFile*> by_digest;
  for (const PresentFile& file : present) {
    by_path.emplace(file.path, &file);
    by_digest.emplace(file.sha256, &file);
  }
  for (std::size_t number = 0; number < index.files.size(); ++number) {
    const PackIndexFile& file = index.files[number];
    if (const auto there = by_path.find(file.path);
        there != by_path.end() && there->second->sha256 == file.sha256) {
      plan.kept.push_back(number);
    } else if (const auto same = by_digest.find(file.sha256); same != by_digest.end()) {
      plan.copied.push_back({number, same->second->path});
    } else {
      plan.fetched.push_back(number);
    }
  }

  // A path of the new version in another letter case is the same file on Windows, which the
  // update writes: it is not removed after.
  std::set<std::string> new_paths;
  for (const PackIndexFile& file : index.files) new_paths.insert(ascii_lower(file.path));
  for (const PresentFile& file : present) {
    if (file.recorded && !new_paths.contains(ascii_lower(file.path))) {
      plan.removed.push_back(file.path);
    }
  }
  std::ranges::sort(plan.removed);

  if (plan.fetched.empty()) return plan;
  plan.ranges = ranges_of(index, plan.fetched, limits);
  for (const ByteSpan& range : plan.ranges) plan.range_bytes += range.size();
  const std::uint64_t cost = plan.range_bytes + plan.ranges.size() * limits.request_cost;
  // Nothing of the pack there means a first installation: the whole archive is what it fetches.
  const bool nothing_there = plan.kept.empty() && plan.copied.empty();
  if (nothing_there || cost >= share(index.archive_size, limits.whole_archive_percent)) {
    plan.whole_archive = true;
    plan.ranges.clear();
    plan.range_bytes = 0;
  }
  return plan;
}

}  // namespace ornaway::core
