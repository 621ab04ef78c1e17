/*
 * Compares hash_files with digests taken from the same bytes in memory, matched to the paths by
 * position, and checks the running byte totals it reports.
 */
#include "core/file_digests.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "support/file_tree.h"
#include "support/run_tool.h"
#include "support/sha256_hex.h"
#include "support/temporary_folder.h"

namespace ornaway::core {
namespace {

namespace fs = std::filesystem;
using testing::sha256_hex;

TEST(FileDigests, HashesEachFileInTheOrderGivenOnTwoThreadsAndNothingForWhatIsNoFile) {
  testing::TemporaryFolder folder;
  std::vector<platform::Path> paths;
  std::vector<std::optional<std::string>> expected;
  std::uint64_t total = 0;
  // File 0 is empty, file 38 has 4,980,698 bytes, and file 39 wraps round to 111,769.
  for (unsigned number = 0; number < 40; ++number) {
    // Sizes from nothing to 5 MB, so that both threads get work and reports come between files.
    const std::string bytes = testing::random_bytes(number * 131'071 % 5'000'000, number);
    const fs::path path = folder / ("f" + std::to_string(number) + ".dds");
    testing::write_text(path, bytes);
    paths.push_back(path);
    expected.push_back(sha256_hex(bytes));
    total += bytes.size();
  }
  // A folder and an absent path each keep their place in the result as nullopt, and add nothing to
  // `total`.
  fs::create_directories(folder / "a folder");
  paths.push_back(folder / "a folder");
  expected.push_back(std::nullopt);
  paths.push_back(folder / "nothing here");
  expected.push_back(std::nullopt);

  std::vector<std::uint64_t> reports;
  // `reports` is filled without a lock, so the callback must not run on two threads at once.
  EXPECT_EQ(hash_files(paths, [&](std::uint64_t hashed) { reports.push_back(hashed); }), expected);
  ASSERT_FALSE(reports.empty());
  EXPECT_GT(reports.size(), 2u);
  EXPECT_EQ(reports.back(), total);
  EXPECT_TRUE(std::ranges::is_sorted(reports));

  EXPECT_EQ(hash_files(paths, {}, 1), expected) << "one thread gives the same";
  EXPECT_EQ(hash_files({}), std::vector<std::optional<std::string>>{});
}

}  // namespace
}  // namespace ornaway::core
