// Opening a web address: only its failure can be checked without starting a browser.

#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/platform.h"

namespace ornaway::platform {
namespace {

TEST(OpenWebAddress, ReportsTheSystemsErrorForASchemeNothingHandles) {
  // On a desktop an unknown scheme may open a chooser instead of failing; the Wine run, where it
  // fails at once, sets this variable.
  if (std::getenv("ORNAWAY_UNHANDLED_SCHEME_FAILS") == nullptr) {
    GTEST_SKIP() << "needs a system where an unhandled scheme fails without asking anyone, which "
                    "the Wine test run says with ORNAWAY_UNHANDLED_SCHEME_FAILS";
  }
  const auto opened = open_web_address("ornaway-unhandled://x?a=1&b=2|c^d%e\"f");
  ASSERT_FALSE(opened.has_value());
  EXPECT_EQ(opened.error(), error_text(1155));  // ERROR_NO_ASSOCIATION
}

}  // namespace
}  // namespace ornaway::platform
