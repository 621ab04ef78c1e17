#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/environment.h"

namespace ornaway::testing {

class TemporaryFolder;

struct ProcessOptions {
  /// The whole environment, "NAME=value" entries (environment_with() builds one).
  std::vector<std::string> environment = current_environment();
  /// Where standard error goes; empty: a file of the process's own, read by standard_error().
  std::filesystem::path error_file;
  /// Where standard output goes; empty: a pipe, read by read_line() and read_rest().
  std::filesystem::path output_file;
  /// The working folder; empty: this process's.
  std::filesystem::path folder;
  /// Whether arguments[0] is a name looked up in PATH rather than a path.
  bool search_path = false;
};

/// A program started by a test with empty standard input. A program that cannot be started fails
/// the running test. Killed when the object goes, if it still runs.
///
/// Exit statuses: the program's own, 128 + the signal's number when a signal ended it, -1 when it
/// could not be started.
class Process {
 public:
  explicit Process(const std::vector<std::string>& arguments, ProcessOptions options = {});
  ~Process();
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  /// The next line of standard output without its newline; nothing at the end of the output or
  /// when none comes within `timeout`.
  std::optional<std::string> read_line(std::chrono::milliseconds timeout);

  /// Standard output from here to its end.
  std::string read_rest();

  /// The exit status once the program has ended; nothing when it has not within `timeout`.
  std::optional<int> wait(std::chrono::milliseconds timeout);

  /// Waits for the program to end and gives its exit status.
  int wait();

  /// Asks the program to end (SIGTERM) and waits for it.
  int stop();

  /// Everything written to standard error so far.
  std::string standard_error() const;

  pid_t pid() const { return m_pid; }

 private:
  std::unique_ptr<TemporaryFolder> m_own_files;
  std::filesystem::path m_error_file;
  pid_t m_pid = -1;
  int m_output = -1;
  std::string m_buffer;
  std::optional<int> m_status;
};

struct ProcessResult {
  int status = -1;  ///< as Process gives it
  std::string out;
  std::string err;
};

/// Runs a program to its end with `arguments`, extra environment entries ("NAME=value", which
/// replace inherited ones of the same name) and empty standard input.
ProcessResult run_process(const std::filesystem::path& program,
                          const std::vector<std::string>& arguments,
                          const std::vector<std::string>& environment = {});

/// A program built into the build folder (ORNAWAY_BUILD_DIR, set by CTest).
std::filesystem::path built_program(std::string_view name);

}  // namespace ornaway::testing
