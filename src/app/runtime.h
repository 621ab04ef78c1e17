#pragma once

// The two long-lived thread pools: one for the asynchronous commands, one for blocking work
// (unpacking and linking), so that a long extraction never holds up the asynchronous commands.

#include <expected>
#include <functional>
#include <memory>
#include <string>

namespace ornaway::app {

class Runtime {
 public:
  Runtime();
  /// Waits for the jobs under way; the launcher itself never destroys its runtime, it ends the
  /// process when the window closes.
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  /// Starts a job on the asynchronous pool and returns at once.
  void run_async(std::function<void()> job);

  /// Runs a job on the blocking pool and waits for its result. A job that ends abnormally gives
  /// the runtime's own text.
  std::expected<void, std::string> run_blocking(
      std::function<std::expected<void, std::string>()> job);

 private:
  struct Pools;
  std::unique_ptr<Pools> m_pools;
};

}  // namespace ornaway::app
