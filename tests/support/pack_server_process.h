#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace ornaway::testing {

/// build/ornaway-pack-server started as a real process on 127.0.0.1 with a port of the
/// system's choosing; stopped when the object goes.
class PackServerProcess {
 public:
  explicit PackServerProcess(const std::filesystem::path& folder,
                             const std::vector<std::string>& more_arguments = {});
  ~PackServerProcess();
  PackServerProcess(const PackServerProcess&) = delete;
  PackServerProcess& operator=(const PackServerProcess&) = delete;

  /// The address it printed first ("http://127.0.0.1:PORT"); empty when it ended without one.
  const std::string& base_url() const { return m_base_url; }

  /// Everything it wrote to its standard error so far.
  std::string standard_error() const;

  /// Waits for the process to end and gives its exit status (-1 when a signal ended it).
  int wait();

 private:
  pid_t m_pid = -1;
  std::optional<int> m_exit_status;
  std::string m_base_url;
  std::filesystem::path m_error_file;
};

}  // namespace ornaway::testing
