#pragma once

// A FIFO planted where a file is expected. Opening one for reading waits for a writer, so a
// program that opens it as a file hangs: the guard releases such a reader after a while, so that
// the test fails instead of hanging, and says whether it had to.

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

namespace ornaway::testing {

/// Makes a FIFO at `path`, failing the test when it cannot.
void make_fifo(const std::filesystem::path& path);

/// While it lives, opens the FIFO at `path` for writing each time `patience` has passed, which
/// ends the wait of whatever opened it for reading meanwhile.
class FifoReleaseGuard {
 public:
  FifoReleaseGuard(std::filesystem::path path, std::chrono::milliseconds patience);
  ~FifoReleaseGuard();
  FifoReleaseGuard(const FifoReleaseGuard&) = delete;
  FifoReleaseGuard& operator=(const FifoReleaseGuard&) = delete;

  /// Whether a reader was left waiting until the guard released it.
  bool released() const;

 private:
  std::filesystem::path m_path;
  mutable std::mutex m_mutex;
  std::condition_variable m_stop;
  bool m_stopping = false;
  bool m_released = false;
  std::thread m_thread;
};

}  // namespace ornaway::testing
