/*
 * Checks read_content_range with the header values it must accept and those it must refuse. The
 * unit may be in any letter case and the total may be an asterisk, which reads as no total.
 */
#include "net/content_range.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ornaway::testing {
namespace {

using net::ContentRange;
using net::read_content_range;

TEST(ContentRange, ReadsTheRangeOfASingleRangeAnswer) {
  const std::vector<std::pair<std::string, ContentRange>> read = {
      {"bytes 0-0/1", {0, 0, 1}},
      {"bytes 60-99/100", {60, 99, 100}},
      {"BYTES 5-9/*", {5, 9, std::nullopt}},
      {"bytes 0-18446744073709551614/18446744073709551615",
       {0, 18446744073709551614ull, 18446744073709551615ull}},
  };
  for (const auto& [text, range] : read) EXPECT_EQ(read_content_range(text), range) << text;
}

TEST(ContentRange, RefusesEveryOtherForm) {
  // "5-4" ends before it starts, "0-10/10" ends one byte past the last, which is 9, and
  // 18446744073709551616 no longer fits 64 bits.
  for (const std::string text :
       {"", "bytes", "bytes */100", "items 0-1/2", "bytes=0-1/2", "bytes 0-1", "bytes 0-1/",
        "bytes -1-2/3", "bytes +1-2/3", "bytes 0- 1/2", "bytes 0-1/2 ", "bytes 5-4/10",
        "bytes 0-10/10", "bytes 0-1/2, 4-5/6", "bytes 0-18446744073709551616/*"}) {
    EXPECT_EQ(read_content_range(text), std::nullopt) << text;
  }
}

}  // namespace
}  // namespace ornaway::testing
