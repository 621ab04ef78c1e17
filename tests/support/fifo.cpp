/*
 * Makes FIFOs and frees readers stuck on them. The guard's thread sleeps on a condition variable
 * and, at each timeout, briefly opens the FIFO for writing; the destructor wakes and joins it. One
 * mutex covers both flags.
 */
#include "support/fifo.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace ornaway::testing {

void make_fifo(const std::filesystem::path& path) {
  if (mkfifo(path.c_str(), 0600) != 0)
    ADD_FAILURE() << "mkfifo " << path << ": " << strerror(errno);
}

FifoReleaseGuard::FifoReleaseGuard(std::filesystem::path path, std::chrono::milliseconds patience)
    : m_path(std::move(path)) {
  m_thread = std::thread([this, patience] {
    std::unique_lock lock(m_mutex);
    // False means that the wait timed out without a stop request, so the body probes the FIFO;
    // true ends the thread.
    while (!m_stop.wait_for(lock, patience, [this] { return m_stopping; })) {
      // Succeeds only while a reader waits; it then gets the end of the file at once.
      const int writer = open(m_path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (writer >= 0) {
        m_released = true;
        close(writer);
      }
    }
  });
}

FifoReleaseGuard::~FifoReleaseGuard() {
  {
    std::lock_guard lock(m_mutex);
    m_stopping = true;
  }
  m_stop.notify_all();
  // The thread uses this object's members, so it must end before they are destroyed.
  m_thread.join();
}

bool FifoReleaseGuard::released() const {
  std::lock_guard lock(m_mutex);
  return m_released;
}

}  // namespace ornaway::testing
