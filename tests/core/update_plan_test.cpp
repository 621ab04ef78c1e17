// The update plan decides what an update fetches: a table of what is there against what the
// index holds, and the plan that must come of it.

#include "core/update_plan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

namespace ornaway::core {

// A plan as a failure message shows it.
void PrintTo(const UpdatePlan& plan, std::ostream* out) {
  // Writes one named list of the plan. `show` turns an item into something printable, so the same
  // code serves file numbers, paths, copies and ranges.
  const auto list = [&](const char* name, const auto& items, auto show) {
    *out << ' ' << name << '[';
    for (const auto& item : items) *out << ' ' << show(item);
    *out << " ]";
  };
  const auto same = [](const auto& item) { return item; };
  *out << (plan.whole_archive ? "whole archive;" : "ranges;");
  list("kept", plan.kept, same);
  // A copy reads as target and source: "5<-B/M/old name.dds" means that file 5 of the index is
  // filled from that path.
  list("copied", plan.copied,
       [](const CopiedFile& copy) { return std::to_string(copy.file) + "<-" + copy.from; });
  list("fetched", plan.fetched, same);
  list("removed", plan.removed, same);
  // The end is exclusive. File 3 alone shows as 3000300-4000400.
  list("ranges", plan.ranges, [](const ByteSpan& range) {
    return std::to_string(range.first) + "-" + std::to_string(range.end);
  });
  *out << " bytes " << plan.range_bytes;
}

}  // namespace ornaway::core

namespace ornaway::testing {
namespace {

using core::ByteSpan;
using core::CopiedFile;
using core::PlanLimits;
using core::PresentFile;
using core::UpdatePlan;

// Each file takes HEADER + DATA = 1000100 bytes, so file N starts at N * 1000100. The directory
// starts at 10001000 and the archive ends at 10006000.
constexpr std::uint64_t HEADER = 100;
constexpr std::uint64_t DATA = 1'000'000;
constexpr std::uint64_t DIRECTORY = 5000;

// As long as a SHA-256 in hex, but only ever compared. Files 0 to 9 use 'a' to 'j', so 'x', 'y'
// and 'z' match no file of the index.
std::string digest(char letter) { return std::string(64, letter); }

// Ten files of a megabyte each, one after the other, then the central directory: files 0 to 4
// in livery A/L, 5 to 9 in B/M; file N has the digest of letter 'a' + N.
PackIndex ten_files() {
  PackIndex index;
  std::uint64_t offset = 0;
  for (int number = 0; number < 10; ++number) {
    const std::string path = (number < 5 ? "A/L/f" : "B/M/f") + std::to_string(number) + ".dds";
    // The unpacked size is twice the packed one, so a plan that counted unpacked bytes would give
    // other ranges than the expected ones.
    index.files.push_back(
        {path, 2 * DATA, digest(static_cast<char>('a' + number)), offset, offset + HEADER, DATA});
    offset += HEADER + DATA;
  }
  index.directory_offset = offset;
  index.archive_size = offset + DIRECTORY;
  index.archive_sha256 = digest('f');
  return index;
}

// Every file of the index there as it is and recorded, but for the changes made to the list.
std::vector<PresentFile> all_there() {
  std::vector<PresentFile> present;
  for (const PackIndexFile& file : ten_files().files)
    present.push_back({file.path, file.sha256, true});
  return present;
}

const PackIndex INDEX = ten_files();

// From the local header to the end of the packed data, since a reader needs both.
ByteSpan span_of(std::size_t file) {
  const PackIndexFile& entry = INDEX.files[file];
  return {entry.header_offset, entry.end()};
}
// The end of the archive, which has to come along with any fetched range so that the central
// directory can be read. It must be defined after INDEX, as it reads it during initialisation. It
// starts this far back only because the search is longer than the directory; the second test
// covers the opposite case.
const ByteSpan TAIL = {INDEX.archive_size - core::END_RECORD_SEARCH_BYTES, INDEX.archive_size};

// The numbers come out in ascending order, which matters because plans are compared list by list.
std::vector<std::size_t> all_but(std::vector<std::size_t> left_out) {
  std::vector<std::size_t> files;
  for (std::size_t file = 0; file < 10; ++file) {
    if (std::ranges::find(left_out, file) == left_out.end()) files.push_back(file);
  }
  return files;
}

// Derives `range_bytes` from the ranges, so a row cannot give a total that disagrees with them.
// The plan passed in must still have a total of zero.
UpdatePlan with_ranges(UpdatePlan plan, std::vector<ByteSpan> ranges) {
  plan.ranges = std::move(ranges);
  for (const ByteSpan& range : plan.ranges) plan.range_bytes += range.size();
  return plan;
}

struct Case {
  std::string label;
  std::vector<PresentFile> present;
  UpdatePlan expected;
  // Rows that leave this out run with the default limits; two rows set one limit to show its
  // effect.
  PlanLimits limits = {};
};

// The files are still at their paths, but with contents that match nothing in the index, so they
// can be neither kept nor used as a source for a copy.
std::vector<PresentFile> changed(std::vector<std::size_t> files) {
  auto present = all_there();
  for (const std::size_t file : files) present[file].sha256 = digest('z');
  return present;
}

TEST(UpdatePlan, FetchesOnlyWhatChangedAndWhenTheWholeArchiveIsCheaperFetchesThat) {
  std::vector<PresentFile> renamed = all_there();
  renamed[5].path = "B/M/old name.dds";
  std::vector<PresentFile> case_renamed = all_there();
  // Where letter case does not count, the old and the new name are the same file. Removing the old
  // one after the copy would delete the new one.
  case_renamed[6].path = "b/m/F6.DDS";
  std::vector<PresentFile> without_two = all_there();
  without_two.erase(without_two.begin() + 2);
  std::vector<PresentFile> dropped_and_mine = all_there();
  // Recorded as the pack's but no longer in the index, so it must be removed. The next file is not
  // in the index either, but it is not recorded, so the plan must leave it out.
  dropped_and_mine.push_back({"A/L/dropped.dds", digest('y'), true});
  dropped_and_mine.push_back({"A/L/mine.dds", digest('x'), false});
  // File 4 has changed at its own path, but its wanted contents lie in another folder. They are
  // copied from there, and the source is not removed because it is not the pack's.
  std::vector<PresentFile> elsewhere = changed({4});
  elsewhere.push_back({"C/N/copy of f4.dds", INDEX.files[4].sha256, false});

  // In the merging row file 3 lies between files 2 and 4, a gap of 1000100 bytes, and the limit of
  // 1000200 just covers it. In the row on request cost four files apart from each other and the
  // tail would take five requests. Plans for the whole archive list no ranges, yet still tell
  // which files are kept.
  const std::vector<Case> cases = {
      {"the same version", all_there(), {.kept = all_but({})}},
      {"one file changed", changed({3}),
       with_ranges({.kept = all_but({3}), .fetched = {3}}, {span_of(3), TAIL})},
      {"a file added", without_two,
       with_ranges({.kept = all_but({2}), .fetched = {2}}, {span_of(2), TAIL})},
      {"a recorded file dropped, the player's own file beside it kept",
       dropped_and_mine,
       {.kept = all_but({}), .removed = {"A/L/dropped.dds"}}},
      {"a file renamed is copied from its old path, which goes",
       renamed,
       {.kept = all_but({5}),
        .copied = {{5, "B/M/old name.dds"}},
        .removed = {"B/M/old name.dds"}}},
      {"a file renamed in letter case only is copied and never removed",
       case_renamed,
       {.kept = all_but({6}), .copied = {{6, "b/m/F6.DDS"}}}},
      {"contents found in a file that is not the pack's are copied from it",
       elsewhere,
       {.kept = all_but({4}), .copied = {{4, "C/N/copy of f4.dds"}}}},
      {"neighbours are fetched in one range", changed({3, 4}),
       with_ranges({.kept = all_but({3, 4}), .fetched = {3, 4}},
                   {{span_of(3).first, span_of(4).end}, TAIL})},
      {"files far apart are fetched apart", changed({2, 7}),
       with_ranges({.kept = all_but({2, 7}), .fetched = {2, 7}}, {span_of(2), span_of(7), TAIL})},
      {"files a small gap apart are merged across it",
       changed({2, 4}),
       with_ranges({.kept = all_but({2, 4}), .fetched = {2, 4}},
                   {{span_of(2).first, span_of(4).end}, TAIL}),
       {.merge_gap = HEADER + DATA + HEADER}},
      {"the last file and the central directory come in one range", changed({9}),
       with_ranges({.kept = all_but({9}), .fetched = {9}},
                   {{span_of(9).first, INDEX.archive_size}})},
      {"most files changed: the whole archive",
       changed({0, 1, 2, 3, 4, 5, 6, 7}),
       {.whole_archive = true, .kept = {8, 9}, .fetched = {0, 1, 2, 3, 4, 5, 6, 7}}},
      {"the cost of many requests tips it to the whole archive",
       changed({0, 2, 4, 6}),
       {.whole_archive = true, .kept = all_but({0, 2, 4, 6}), .fetched = {0, 2, 4, 6}},
       {.request_cost = DATA}},
      {"nothing there yet: the whole archive", {}, {.whole_archive = true, .fetched = all_but({})}},
  };
  for (const Case& item : cases) {
    // The whole plan is compared, with its ranges and byte total, so a plan that picks the right
    // files but asks for too many bytes fails as well.
    EXPECT_EQ(core::plan_update(INDEX, item.present, item.limits), item.expected) << item.label;
  }
}

TEST(UpdatePlan, TheTailStartsAtTheCentralDirectoryWhenTheEndRecordsAreFarFromIt) {
  // A central directory longer than the end record search: its start is what the reader needs.
  PackIndex index = ten_files();
  // Ten searches long, so going back one search from the end would land inside the directory and
  // miss its start.
  index.archive_size = index.directory_offset + 10 * core::END_RECORD_SEARCH_BYTES;
  const UpdatePlan plan = core::plan_update(index, changed({0}));
  // The next line reads the second range, so the test must stop here if there is none.
  ASSERT_EQ(plan.ranges.size(), 2u);
  EXPECT_EQ(plan.ranges[1], (ByteSpan{index.directory_offset, index.archive_size}));
  // An archive smaller than the search is fetched from its first byte.
  PackIndex small;
  // File a takes bytes 0 to 50, file b 50 to 100, and the directory the rest up to 200.
  small.files = {{"A/L/a", 10, digest('a'), 0, 40, 10}, {"A/L/b", 10, digest('b'), 50, 90, 10}};
  small.directory_offset = 100;
  small.archive_size = 200;
  // Only b is missing, so something has to be fetched. The tail alone already reaches back to byte
  // 0 and covers everything, which makes it the whole archive.
  const std::vector<PresentFile> one = {{"A/L/a", digest('a'), true}};
  EXPECT_EQ(core::plan_update(small, one).whole_archive, true);
}

}  // namespace
}  // namespace ornaway::testing
