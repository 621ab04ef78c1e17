#pragma once

#include <atomic>
#include <string>
#include <thread>

namespace ornaway::testing {

/// A TCP server on 127.0.0.1 that answers every connection with the same bytes, whatever they
/// are, and then closes it: for answers that no well-behaved HTTP server library would send
/// (a body cut short, a connection closed before any answer, interim responses, garbage).
class ScriptedServer {
 public:
  /// `reply` is written once the request's head has arrived; empty closes at once.
  explicit ScriptedServer(std::string reply);
  ~ScriptedServer();
  ScriptedServer(const ScriptedServer&) = delete;
  ScriptedServer& operator=(const ScriptedServer&) = delete;

  /// "http://127.0.0.1:PORT"
  std::string base_url() const;

 private:
  void serve();

  std::string m_reply;
  int m_listener = -1;
  int m_port = 0;
  std::atomic<bool> m_stopping{false};
  std::thread m_thread;
};

/// A port on 127.0.0.1 on which nothing listens (one the system just gave and took back).
int unused_port();

}  // namespace ornaway::testing
