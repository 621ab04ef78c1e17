#pragma once

// Where the commands that leave the UI thread run. Each asynchronous command (all of them wait on
// the network) gets a thread of its own, so that no number of slow transfers delays another
// command; blocking work that ends (unpacking and linking) runs on a small pool.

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

  /// Starts a job on a thread of its own and returns at once. When no thread can be made, the
  /// job waits its turn on the blocking pool instead, so that it still runs.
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
