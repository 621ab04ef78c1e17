#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace ornaway::testing {

/// A program started by a test, its standard output read line by line through a pipe and its
/// standard error kept in a file. Killed when the object goes, if it still runs.
class ChildProcess {
 public:
  /// Starts `arguments[0]` (a path) with exactly `environment` ("NAME=value" entries).
  ChildProcess(const std::vector<std::string>& arguments,
               const std::vector<std::string>& environment,
               const std::filesystem::path& error_file);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  /// The next line of standard output without its newline; nothing at the end of the output or
  /// when none comes within `timeout`.
  std::optional<std::string> read_line(std::chrono::milliseconds timeout);

  /// The exit status once the program has ended; nothing when it has not within `timeout`.
  /// A program ended by a signal gives 128 + the signal's number.
  std::optional<int> wait(std::chrono::milliseconds timeout);

  int pid() const { return m_pid; }

 private:
  int m_pid = -1;
  int m_output = -1;
  std::string m_buffer;
  std::optional<int> m_status;
};

/// The environment of this process without the entries named in `removed`, plus `added`.
std::vector<std::string> environment_with(const std::vector<std::string>& removed,
                                          const std::vector<std::string>& added);

}  // namespace ornaway::testing
