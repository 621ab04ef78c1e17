/*
 * Runs a tool through Process, keeping its standard error for the failure message.
 */
#include "support/run_tool.h"

#include <gtest/gtest.h>

#include "support/process.h"

namespace ornaway::testing {

bool run_tool(const std::filesystem::path& folder, const std::vector<std::string>& arguments) {
  Process tool(arguments, {.output_file = "/dev/null", .folder = folder, .search_path = true});
  // A tool that could not be started gives -1 and counts as failed too.
  const bool succeeded = tool.wait() == 0;
  if (!succeeded) {
    ADD_FAILURE() << arguments[0] << " failed in " << folder << ": " << tool.standard_error();
  }
  return succeeded;
}

}  // namespace ornaway::testing
