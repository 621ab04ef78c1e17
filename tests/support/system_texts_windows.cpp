/*
 * Answers for Windows by trying the error codes that may stand for a failure and accepting the
 * first whose text, put after the prefix, equals the text given.
 */
#include <string>
#include <vector>

#include "platform/platform.h"
#include "support/system_texts.h"

namespace ornaway::testing {

bool on_windows() { return true; }

::testing::AssertionResult is_system_text(std::string_view text, SystemFailure failure,
                                          std::string_view prefix) {
  // ERROR_FILE_NOT_FOUND 2, ERROR_PATH_NOT_FOUND 3, ERROR_ACCESS_DENIED 5, ERROR_FILE_EXISTS 80,
  // ERROR_ALREADY_EXISTS 183, ERROR_DIRECTORY 267.
  std::vector<int> codes;
  switch (failure) {
    case SystemFailure::not_found:
      codes = {2, 3};
      break;
    case SystemFailure::already_exists:
      codes = {80, 183};
      break;
    case SystemFailure::is_a_directory:
      codes = {5};
      break;
    case SystemFailure::not_a_directory:
      codes = {3, 183, 267};
      break;
  }
  // Collects the candidates that did not match, for the failure message: with not_found it ends as
  // the texts of codes 2 and 3, quoted and joined by " or ".
  std::string expected;
  for (const int code : codes) {
    const std::string candidate = std::string(prefix) + platform::error_text(code);
    if (text == candidate) return ::testing::AssertionSuccess();
    expected += (expected.empty() ? "\"" : " or \"") + candidate + "\"";
  }
  return ::testing::AssertionFailure() << "\"" << text << "\" is none of " << expected;
}

}  // namespace ornaway::testing
