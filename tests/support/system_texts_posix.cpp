/*
 * Answers for POSIX systems by building the one text expected for a failure and comparing it whole
 * with the text given.
 */
#include <string>

#include "support/system_texts.h"

namespace ornaway::testing {

bool on_windows() { return false; }

::testing::AssertionResult is_system_text(std::string_view text, SystemFailure failure,
                                          std::string_view prefix) {
  const char* words = "";
  switch (failure) {
    case SystemFailure::not_found:
      words = "No such file or directory (os error 2)";
      break;
    case SystemFailure::already_exists:
      words = "File exists (os error 17)";
      break;
    case SystemFailure::is_a_directory:
      words = "Is a directory (os error 21)";
      break;
    case SystemFailure::not_a_directory:
      words = "Not a directory (os error 20)";
      break;
  }
  // With the prefix "open: " and not_found, the text must be exactly "open: No such file or
  // directory (os error 2)".
  const std::string expected = std::string(prefix) + words;
  if (text == expected) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "\"" << text << "\" is not \"" << expected << "\"";
}

}  // namespace ornaway::testing
