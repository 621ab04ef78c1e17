/*
 * Queue and wake flag change under one lock, so the flag is set exactly while scripts wait.
 */
#include "host/outgoing_scripts.h"

#include <utility>

namespace ornaway::host {

bool OutgoingScripts::push(std::string script) {
  const std::lock_guard lock(m_mutex);
  m_scripts.push_back(std::move(script));
  // Two pushes before a drain return true, then false.
  return !std::exchange(m_wake_pending, true);
}

std::deque<std::string> OutgoingScripts::take_all() {
  const std::lock_guard lock(m_mutex);
  m_wake_pending = false;
  return std::exchange(m_scripts, {});
}

}  // namespace ornaway::host
