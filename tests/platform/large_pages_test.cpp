/*
 * Checks that advice to use large pages reaches the kernel, by reading back what Linux reports
 * about the process's own memory. A helper finds the mapping that holds an address and returns its
 * flags; the test looks for the "hg" flag before and after the advice. Where it cannot be
 * observed, the calls with nothing to advise still run before the skip.
 */
#include "platform/large_pages.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/test_system.h"

namespace ornaway::testing {
namespace {

// The VmFlags line of the mapping of this process that holds `address`, from /proc/self/smaps.
std::string flags_of_mapping_holding(const void* address) {
  std::ifstream maps("/proc/self/smaps");
  const auto wanted = reinterpret_cast<std::uintptr_t>(address);
  bool inside = false;
  for (std::string line; std::getline(maps, line);) {
    std::uintptr_t start = 0;
    std::uintptr_t end = 0;
    char dash = 0;
    std::istringstream range(line);
    // Only the header of a mapping parses as two hexadecimal numbers joined by a dash. It decides
    // whether the detail lines after it belong to the wanted address; the end is exclusive.
    if (range >> std::hex >> start >> dash >> end && dash == '-') {
      inside = wanted >= start && wanted < end;
    } else if (inside && line.starts_with("VmFlags:")) {
      // The added space lets a search for " hg " match a whole flag even at the end of the line.
      return line + ' ';
    }
  }
  return {};
}

TEST(LargePages, AdvisesTheWholePagesOfABufferAndNeverFails) {
  platform::prefer_large_pages(nullptr, 0);
  std::vector<char> buffer(16 * 1024 * 1024);
  platform::prefer_large_pages(buffer.data() + 1, 10);  // no whole page: nothing to advise
  if (on_windows()) GTEST_SKIP() << "Windows gets no advice: its large pages need a privilege";
  if (!std::ifstream("/sys/kernel/mm/transparent_hugepage/enabled")) {
    GTEST_SKIP() << "this kernel has no transparent huge pages";
  }
  // The middle lies well inside the whole pages, whereas the edges of the buffer may share a page
  // with other data.
  const char* middle = buffer.data() + buffer.size() / 2;
  // The flag must be absent first, or finding it later would prove nothing about the call.
  EXPECT_EQ(flags_of_mapping_holding(middle).find(" hg "), std::string::npos);
  platform::prefer_large_pages(buffer.data(), buffer.size());
  EXPECT_NE(flags_of_mapping_holding(middle).find(" hg "), std::string::npos)
      << flags_of_mapping_holding(middle);
}

}  // namespace
}  // namespace ornaway::testing
