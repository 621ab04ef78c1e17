#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "support/process.h"

namespace ornaway::testing {

/// build/ornaway-pack-server started as a real process on 127.0.0.1 with a port of the
/// system's choosing; stopped when the object goes.
class PackServerProcess {
 public:
  explicit PackServerProcess(const std::filesystem::path& folder,
                             const std::vector<std::string>& more_arguments = {});
  ~PackServerProcess() { m_process.stop(); }
  PackServerProcess(const PackServerProcess&) = delete;
  PackServerProcess& operator=(const PackServerProcess&) = delete;

  /// The address it printed first ("http://127.0.0.1:PORT"); empty when it ended without one.
  const std::string& base_url() const { return m_base_url; }

  /// Everything it wrote to its standard error so far.
  std::string standard_error() const { return m_process.standard_error(); }

  /// Waits for the process to end and gives its exit status, as Process gives it.
  int wait() { return m_process.wait(); }

 private:
  Process m_process;
  std::string m_base_url;
};

}  // namespace ornaway::testing
