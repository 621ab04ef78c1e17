/*
 * Makes directory links for tests through the platform layer and sorts the failures: one known
 * Windows error becomes a reason to skip, any other is recorded as a test failure.
 */
#include "platform/test_system.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace ornaway::testing {

std::optional<std::string> make_directory_link(const std::filesystem::path& target,
                                               const std::filesystem::path& link) {
  auto made = platform::create_directory_link(target, link);
  if (made) return std::nullopt;
  // Wine 8 answers ERROR_NOT_SUPPORTED to FSCTL_SET_REPARSE_POINT: junctions need real Windows.
  if (on_windows() && made.error().ends_with(" (os error 50)")) {
    return "this system cannot make junctions: setting the mount-point reparse point answers \"" +
           made.error() + "\" (as Wine 8 does); junctions are checked on real Windows";
  }
  // ADD_FAILURE records the failure without leaving the function, so the caller still gets a text
  // and can stop; skipping afterwards does not undo the failure.
  ADD_FAILURE() << "create_directory_link(" << target << ", " << link << "): " << made.error();
  return "the directory link could not be made";
}

}  // namespace ornaway::testing
