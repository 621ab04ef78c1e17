/*
 * Starts the pack server and takes the first line of its output as the base URL. The constructor
 * blocks until that line comes, for a minute at most, and leaves the URL empty if none does.
 */
#include "support/pack_server_process.h"

#include <algorithm>

namespace ornaway::testing {

namespace {

std::vector<std::string> command(const std::filesystem::path& folder,
                                 const std::vector<std::string>& more_arguments) {
  std::vector<std::string> arguments = {built_program("ornaway-pack-server").string(),
                                        folder.string()};
  // Looks for an element that is exactly "--port": {"--port", "8080"} is passed on as it is, while
  // an empty list gives "--port 0".
  if (std::find(more_arguments.begin(), more_arguments.end(), "--port") == more_arguments.end()) {
    arguments.insert(arguments.end(), {"--port", "0"});
  }
  arguments.insert(arguments.end(), more_arguments.begin(), more_arguments.end());
  return arguments;
}

}  // namespace

PackServerProcess::PackServerProcess(const std::filesystem::path& folder,
                                     const std::vector<std::string>& more_arguments)
    : m_process(command(folder, more_arguments)) {
  // The first line, or nothing when the server ends first.
  m_base_url = m_process.read_line(std::chrono::minutes(1)).value_or("");
}

}  // namespace ornaway::testing
