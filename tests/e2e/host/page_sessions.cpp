/*
 * Moves messages between HTTP threads and one bridge per session. A posted message is queued to
 * the single UI thread, which builds the session's bridge on first use and hands it the message.
 * Answers go into the session's queue, where take waits for them.
 */
#include "page_sessions.h"

#include <algorithm>
#include <asio/post.hpp>

#include "app/commands.h"
#include "app/config.h"

namespace ornaway::test_host {

PageSessions::PageSessions() = default;

// Joining lets messages already queued finish while the other members still exist.
PageSessions::~PageSessions() { m_ui_thread.join(); }

bool PageSessions::is_session_name(const std::string& name) {
  return !name.empty() && name.size() <= 64 && std::ranges::all_of(name, [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
  });
}

std::shared_ptr<PageSessions::Session> PageSessions::session(const std::string& name) {
  const std::lock_guard lock(m_sessions_mutex);
  // Looking up a new name inserts an empty pointer, so whichever of post and take comes first
  // creates the session.
  auto& found = m_sessions[name];
  if (!found) found = std::make_shared<Session>();
  return found;
}

void PageSessions::post(const std::string& name, std::string message) {
  asio::post(m_ui_thread, [this, target = session(name), message = std::move(message)] {
    if (!target->bridge) {
      // Sessions live as long as the host, so that a command still running for a page that has
      // gone away can answer into its queue.
      auto outbox = [target_pointer = target.get()](std::string text) {
        {
          const std::lock_guard lock(target_pointer->mutex);
          target_pointer->outgoing.push_back(std::move(text));
        }
        target_pointer->arrived.notify_all();
      };
      // The outbox holds a plain pointer, since a shared one would make the session own itself
      // through its bridge.
      target->bridge = std::make_unique<bridge::Bridge>(
          std::string(app::version), outbox,
          [this](std::function<void()> job) { m_runtime.run_async(std::move(job)); });
      // The commands must be registered before the first message is received below.
      app::register_commands(*target->bridge, m_runtime);
    }
    target->bridge->receive(message);
  });
}

std::vector<std::string> PageSessions::take(const std::string& name,
                                            std::chrono::milliseconds wait) {
  const auto target = session(name);
  std::unique_lock lock(target->mutex);
  // The condition also covers messages queued before the wait began, which would get no further
  // notification.
  target->arrived.wait_for(lock, wait, [&] { return !target->outgoing.empty(); });
  std::vector<std::string> messages(std::make_move_iterator(target->outgoing.begin()),
                                    std::make_move_iterator(target->outgoing.end()));
  target->outgoing.clear();
  return messages;
}

}  // namespace ornaway::test_host
