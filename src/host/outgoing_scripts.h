#pragma once

#include <deque>
#include <mutex>
#include <string>

namespace ornaway::host {

/// Scripts for the page, handed over from any thread and run by the UI thread in the order in
/// which they were posted. The host wakes its UI thread once per batch, not once per script.
class OutgoingScripts {
 public:
  /// Any thread: queues `script`. True when the queue was idle, so the caller must wake the UI
  /// thread, which will drain it; false when a wake-up is already on its way.
  bool push(std::string script);

  /// UI thread, once woken: every queued script in order. A push after this wakes it again.
  std::deque<std::string> take_all();

 private:
  std::mutex m_mutex;
  std::deque<std::string> m_scripts;
  bool m_wake_pending = false;
};

}  // namespace ornaway::host
