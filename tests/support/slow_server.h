#pragma once

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

namespace ornaway::testing {

/// A TCP server on 127.0.0.1 for transfers that never end by themselves: once a request's head
/// has arrived it sends `opening` at once, then one more byte ('x') every `pace`, or nothing
/// more when `pace` is zero. Connections stay open until the object goes, which closes them all.
class SlowServer {
 public:
  explicit SlowServer(std::string opening = "",
                      std::chrono::milliseconds pace = std::chrono::milliseconds(0));
  ~SlowServer();
  SlowServer(const SlowServer&) = delete;
  SlowServer& operator=(const SlowServer&) = delete;

  /// "http://127.0.0.1:PORT"
  std::string base_url() const;
  /// Connections taken so far.
  int connections() const { return m_connections.load(); }

 private:
  void serve();

  std::string m_opening;
  std::chrono::milliseconds m_pace;
  int m_listener = -1;
  int m_port = 0;
  std::atomic<int> m_connections{0};
  std::atomic<bool> m_stopping{false};
  std::thread m_thread;
};

}  // namespace ornaway::testing
