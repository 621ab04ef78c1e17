/*
 * Lets readers wait for the bytes of a file that is still being filled. The filling side raises a
 * byte count or sets a final flag under the mutex and wakes the waiters; `read_at` sleeps until
 * one of these settles its request, then reads from the file.
 */
#include "core/arriving_archive.h"

#include <algorithm>

namespace ornaway::core {

ArrivingArchive::ArrivingArchive(platform::File file, std::uint64_t bytes_in_file)
    : m_file(std::move(file)), m_arrived(bytes_in_file) {}

void ArrivingArchive::arrived(std::uint64_t bytes_in_file) {
  {
    const std::lock_guard lock(m_mutex);
    // The count never goes down, even if a smaller one is reported late.
    m_arrived = std::max(m_arrived, bytes_in_file);
  }
  m_changed.notify_all();
}

void ArrivingArchive::end() {
  {
    const std::lock_guard lock(m_mutex);
    m_ended = true;
  }
  m_changed.notify_all();
}

void ArrivingArchive::abandon() {
  {
    const std::lock_guard lock(m_mutex);
    m_abandoned = true;
  }
  m_changed.notify_all();
}

std::uint64_t ArrivingArchive::arrived_bytes() const {
  const std::lock_guard lock(m_mutex);
  return m_arrived;
}

Result<std::size_t> ArrivingArchive::read_at(std::uint64_t offset, std::span<std::byte> buffer) {
  std::uint64_t readable = 0;
  {
    std::unique_lock lock(m_mutex);
    const std::uint64_t wanted_end =
        buffer.size() > UINT64_MAX - offset ? UINT64_MAX : offset + buffer.size();
    m_changed.wait(lock, [&] { return m_abandoned || m_ended || m_arrived >= wanted_end; });
    if (m_abandoned) return std::unexpected(std::string("téléchargement abandonné"));
    readable = m_arrived;
  }
  // Also keeps the subtraction below from wrapping around.
  if (offset >= readable) return 0;
  const auto count =
      static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), readable - offset));
  // Read without the lock, so that a slow disk does not hold up `arrived`.
  return m_file.read_at(offset, buffer.first(count));
}

}  // namespace ornaway::core
