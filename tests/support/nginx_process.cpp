/*
 * Runs nginx for a test: the constructor picks a free port, writes a configuration into the
 * private folder, starts the program and polls the port until it takes a connection. The base URL
 * is set only after that, so an empty one means that nothing is serving. Configuration, logs and
 * temporary files share one folder, which later attempts reuse, so an attempt's process has to be
 * over before the next begins.
 */
#include "support/nginx_process.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "support/process.h"

namespace ornaway::testing {

namespace {

namespace fs = std::filesystem;

constexpr const char* NGINX = "/usr/sbin/nginx";

// Only connects and closes again, sending no request: a completed handshake is enough to show that
// something listens on the port.
bool answers(int port) {
  const int socket_fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  const bool connected =
      connect(socket_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  close(socket_fd);
  return connected;
}

std::string configuration(const fs::path& prefix, const fs::path& root, int port) {
  const fs::path locations =
      fs::path(ORNAWAY_SOURCE_DIR) / "tools/pack-server/nginx/ornaway-export.conf";
  std::ostringstream text;
  // One process that never changes user, so that it reads the test's private folders as root too.
  text << "daemon off;\nmaster_process off;\n"
       << "pid " << (prefix / "nginx.pid").string() << ";\n"
       << "error_log " << (prefix / "error.log").string() << " info;\n"
       << "events { worker_connections 256; }\n"
       << "http {\n"
       // One line a request: enough to count what a client asked for, ranges and connections.
       << "  log_format requests '$request_method $uri range=$http_range status=$status "
          "bytes=$body_bytes_sent connection=$connection';\n"
       << "  access_log " << (prefix / "access.log").string() << " requests;\n";
  // nginx has built-in places for these folders, which an ordinary user may not be able to write;
  // each is moved under the prefix.
  for (const char* kind : {"client_body", "proxy", "fastcgi", "uwsgi", "scgi"}) {
    text << "  " << kind << "_temp_path " << (prefix / kind).string() << ";\n";
  }
  text << "  server {\n"
       << "    listen 127.0.0.1:" << port << ";\n"
       << "    root " << root.string() << ";\n"
       << "    include " << locations.string() << ";\n"
       << "  }\n}\n";
  return text.str();
}

}  // namespace

int free_local_port() {
  const int socket_fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // The port stays 0, which makes bind() choose a free one; getsockname() then reads back which.
  // The result is -1 when either call fails.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  int port = -1;
  if (bind(socket_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      getsockname(socket_fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
    port = ntohs(address.sin_port);
  }
  close(socket_fd);
  return port;
}

std::optional<std::string> NginxProcess::missing_reason() {
  if (access(NGINX, X_OK) != 0) {
    return std::string(NGINX) + " is not installed (scripts/install-deps installs nginx-light)";
  }
  return std::nullopt;
}

NginxProcess::NginxProcess(const fs::path& root) {
  // Leaves the URL empty and m_process null, which stop() allows for.
  if (missing_reason()) return;
  // The port is free when chosen but only bound a moment later: another one is tried if taken.
  for (int attempt = 0; attempt < 5 && m_base_url.empty(); ++attempt) {
    const int port = free_local_port();
    if (port > 0 && start(root, port)) m_base_url = "http://127.0.0.1:" + std::to_string(port);
  }
}

NginxProcess::~NginxProcess() { stop(); }

bool NginxProcess::start(const fs::path& root, int port) {
  const fs::path prefix = m_prefix.path();
  const fs::path config = prefix / "nginx.conf";
  // The stream is a temporary, so the file is flushed and closed by the end of this statement,
  // before nginx reads it.
  std::ofstream(config) << configuration(prefix, root, port);
  const fs::path output = prefix / "output.log";
  // The -e option names the error log for the time before the configuration is read. Standard
  // output and standard error share one file.
  m_process = std::make_unique<Process>(
      std::vector<std::string>{NGINX, "-p", prefix.string() + "/", "-c", config.string(), "-e",
                               (prefix / "error.log").string()},
      ProcessOptions{.error_file = output, .output_file = output});
  // Each attempt has its own 20 s, so five attempts that all time out take about 100 s.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < deadline) {
    // Ended: the port was taken, or worse.
    if (m_process->wait(std::chrono::milliseconds(0))) return false;
    if (answers(port)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // Still running but never reachable: it is ended here so that it does not go on using the folder
  // during the next attempt.
  stop();
  return false;
}

void NginxProcess::stop() {
  if (m_process) m_process->stop();
}

std::string NginxProcess::access_log() const {
  // A log that does not exist yet gives an empty string.
  std::ifstream input(m_prefix / "access.log");
  std::ostringstream text;
  text << input.rdbuf();
  return text.str();
}

std::string NginxProcess::error_log() const {
  std::ostringstream text;
  for (const char* name : {"error.log", "output.log"}) {
    std::ifstream input(m_prefix / name);
    text << input.rdbuf();
  }
  return text.str();
}

}  // namespace ornaway::testing
