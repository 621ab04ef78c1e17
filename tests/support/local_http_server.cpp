#include "support/local_http_server.h"

#include <gtest/gtest.h>

#include <chrono>

namespace ornaway::testing {

LocalHttpServer::LocalHttpServer(const std::function<void(httplib::Server&)>& add_routes) {
  add_routes(m_server);
  // Stopping waits for each connection kept open to go idle this long, and Wine's WinHTTP keeps
  // its connections open after its session is closed: the default of 5 s cost every test under
  // Wine that long.
  m_server.set_keep_alive_timeout(1);
  m_port = m_server.bind_to_any_port("127.0.0.1");
  if (m_port <= 0) {
    ADD_FAILURE() << "cannot bind a test server on 127.0.0.1";
    return;
  }
  m_thread = std::thread([this] { m_server.listen_after_bind(); });
  while (!m_server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

LocalHttpServer::~LocalHttpServer() {
  m_server.stop();
  // No thread was started if binding failed.
  if (m_thread.joinable()) m_thread.join();
}

}  // namespace ornaway::testing
