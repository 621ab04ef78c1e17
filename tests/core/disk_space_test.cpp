// Room on the disks, asked before an installation writes anything.

#include "core/disk_space.h"

#include <gtest/gtest.h>

#include "support/temporary_folder.h"

namespace ornaway::core {
namespace {

// Units are decimal, and precision grows with them: none for Ko, one place for Mo, two for Go.
// Halves round up, so 500 gives "1 Ko" and 1'005'000'000 gives "1.01 Go". 999'949'999 is the last
// size that still rounds to 999.9 Mo.
TEST(DiskSpace, WritesSizesAsThePageDoes) {
  const std::vector<std::pair<std::uint64_t, std::string>> cases = {
      {0, "0 Ko"},
      {499, "0 Ko"},
      {500, "1 Ko"},
      {999'499, "999 Ko"},
      {1'000'000, "1.0 Mo"},
      {12'345'678, "12.3 Mo"},
      {999'949'999, "999.9 Mo"},
      {1'000'000'000, "1.00 Go"},
      {1'005'000'000, "1.01 Go"},
      {1'234'567'890, "1.23 Go"},
      {123'456'789'012, "123.46 Go"},
  };
  for (const auto& [bytes, text] : cases) EXPECT_EQ(size_text(bytes), text) << bytes;
}

TEST(DiskSpace, RefusesWhatTheVolumeCannotHoldAndSaysHowMuchIsNeededAndFree) {
  const testing::TemporaryFolder folder;
  EXPECT_TRUE(check_free_space(folder.path(), 0));
  const auto refused = check_free_space(folder.path(), UINT64_MAX / 2);
  ASSERT_FALSE(refused);
  const auto free = platform::free_space(folder.path());
  ASSERT_TRUE(free);
  // Only the start of the message is compared, since the free amount that ends it can change
  // between the two calls.
  EXPECT_TRUE(refused.error().starts_with(std::string(NO_SPACE_TEXT) + "il faut " +
                                          size_text(UINT64_MAX / 2) + " dans " +
                                          platform::to_utf8(folder.path()) + ", il en reste "))
      << refused.error();
  // A download needs its archive twice over where the temporary folder shares the volume.
  EXPECT_FALSE(check_space_for_download(folder.path(), folder.path(), *free / 2 + 1, 0));
  // With 100 bytes free, an archive of 51 needs 102 and is refused; a last argument of 50 brings
  // that down to 52, which fits.
  EXPECT_TRUE(check_space_for_download(folder.path(), folder.path(), *free / 2 + 1, *free / 2));
  // The margin is a fixed 16 MiB plus one thirty-second of the size: 32 MiB becomes 33 + 16 = 49
  // MiB.
  EXPECT_EQ(with_margin(0), 16u << 20);
  EXPECT_EQ(with_margin(32u << 20), (33u << 20) + (16u << 20));
}

}  // namespace
}  // namespace ornaway::core
