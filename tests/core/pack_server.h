#pragma once

// An HTTP server on 127.0.0.1 for the installation tests, serving archives from memory:
//   /packs/<name>     with Content-Length
//   /unsized/<name>   chunked, without Content-Length
//   /cut/<name>       declares the whole length, sends half, then closes the connection
// and 404 Not Found for anything else.

#include <atomic>
#include <map>
#include <mutex>
#include <string>

#include "support/local_http_server.h"

namespace ornaway::testing {

class PackServer {
 public:
  PackServer();

  /// Publishes `bytes` under `name`.
  void publish(const std::string& name, std::string bytes);
  /// The server's address followed by `path`.
  std::string url(const std::string& path) const { return m_server.base_url() + path; }
  /// Requests received so far.
  int requests() const { return m_requests.load(); }

 private:
  void add_routes(httplib::Server& server);
  std::string archive(const std::string& name);

  std::atomic<int> m_requests{0};
  std::mutex m_mutex;
  std::map<std::string, std::string> m_archives;
  LocalHttpServer m_server;  // last: it serves from the members above until it goes
};

}  // namespace ornaway::testing
