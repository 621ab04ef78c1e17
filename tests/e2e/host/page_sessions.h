#pragma once

// The bridge carried over plain HTTP for pages in a browser: each page load is one session with
// a bridge of its own holding the launcher's commands. The page posts its invocations; answers
// and events wait in the session's queue until the page's event stream takes them.
//
// Thread rules: as in the window, every receive() runs on one thread of its own (the "UI
// thread"), in the order in which the invocations arrived; asynchronous commands run on the
// shared runtime; the queues are read by the HTTP server's threads.

#include <asio/thread_pool.hpp>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/runtime.h"
#include "bridge/bridge.h"

namespace ornaway::test_host {

class PageSessions {
 public:
  PageSessions();
  ~PageSessions();

  /// Whether a text names a session: 1 to 64 letters, digits and dashes.
  static bool is_session_name(const std::string& name);

  /// Hands one message of the page to its session's bridge on the UI thread.
  void post(const std::string& session, std::string message);

  /// The messages for the page that are waiting, after waiting up to `wait` for the first one;
  /// empty when none came.
  std::vector<std::string> take(const std::string& session, std::chrono::milliseconds wait);

 private:
  struct Session {
    std::mutex mutex;
    std::condition_variable arrived;
    std::deque<std::string> outgoing;
    std::unique_ptr<bridge::Bridge> bridge;  // built and used on the UI thread only
  };

  std::shared_ptr<Session> session(const std::string& name);

  // Destroyed from the bottom up: the UI thread stops, then the runtime waits for its jobs,
  // which may still answer into a session, and only then do the sessions go.
  std::mutex m_sessions_mutex;
  std::map<std::string, std::shared_ptr<Session>> m_sessions;
  app::Runtime m_runtime;
  asio::thread_pool m_ui_thread{1};
};

}  // namespace ornaway::test_host
