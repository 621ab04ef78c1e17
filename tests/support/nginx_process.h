#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "support/process.h"
#include "support/temporary_folder.h"

namespace ornaway::testing {

/// A TCP port of 127.0.0.1 that is free at the time of the call.
int free_local_port();

/// Debian's nginx started as a plain process in the foreground on 127.0.0.1, with its own
/// configuration, logs and temporary files in a temporary folder, serving `root` through the
/// export's locations file (tools/pack-server/nginx/ornaway-export.conf). Stopped when the
/// object goes.
class NginxProcess {
 public:
  explicit NginxProcess(const std::filesystem::path& root);
  ~NginxProcess();
  NginxProcess(const NginxProcess&) = delete;
  NginxProcess& operator=(const NginxProcess&) = delete;

  /// Why nginx is not there to start, or nothing when it is.
  static std::optional<std::string> missing_reason();

  /// "http://127.0.0.1:PORT" once it answers; empty when it could not be started.
  const std::string& base_url() const { return m_base_url; }

  /// Its error log, for failure messages.
  std::string error_log() const;

  /// Its access log: one line a request, "GET /path range=<Range or -> status=N bytes=N
  /// connection=N" (nginx writes each line once the answer is sent).
  std::string access_log() const;

 private:
  bool start(const std::filesystem::path& root, int port);
  void stop();

  TemporaryFolder m_prefix;
  std::unique_ptr<Process> m_process;
  std::string m_base_url;
};

}  // namespace ornaway::testing
