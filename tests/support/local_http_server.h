#pragma once

#include <httplib.h>

#include <functional>
#include <string>
#include <thread>

namespace ornaway::testing {

/// A cpp-httplib server on 127.0.0.1 with a port of the system's choosing, serving the routes
/// that `add_routes` sets up from its own thread until the object goes.
class LocalHttpServer {
 public:
  explicit LocalHttpServer(const std::function<void(httplib::Server&)>& add_routes);
  ~LocalHttpServer();
  LocalHttpServer(const LocalHttpServer&) = delete;
  LocalHttpServer& operator=(const LocalHttpServer&) = delete;

  /// "http://127.0.0.1:PORT"
  std::string base_url() const { return "http://127.0.0.1:" + std::to_string(m_port); }
  int port() const { return m_port; }

 private:
  httplib::Server m_server;
  int m_port = 0;
  std::thread m_thread;
};

}  // namespace ornaway::testing
