#pragma once

// An HTTP server on 127.0.0.1 for the installation tests, serving archives from memory:
//   /packs/<name>     with Content-Length
//   /unsized/<name>   chunked, without Content-Length
//   /cut/<name>       declares the whole length, sends half, then closes the connection
// and 404 Not Found for anything else.

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace httplib {
class Server;
}

namespace ornaway::testing {

class PackServer {
 public:
  PackServer();
  ~PackServer();
  PackServer(const PackServer&) = delete;
  PackServer& operator=(const PackServer&) = delete;

  /// Publishes `bytes` under `name`.
  void publish(const std::string& name, std::string bytes);
  /// "http://127.0.0.1:<port>" followed by `path`.
  std::string url(const std::string& path) const;
  /// Requests received so far.
  int requests() const { return m_requests.load(); }

 private:
  std::string archive(const std::string& name);

  std::unique_ptr<httplib::Server> m_server;
  int m_port = 0;
  std::thread m_thread;
  std::atomic<int> m_requests{0};
  std::mutex m_mutex;
  std::map<std::string, std::string> m_archives;
};

}  // namespace ornaway::testing
