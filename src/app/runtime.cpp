#include "app/runtime.h"

#include <asio/post.hpp>
#include <asio/thread_pool.hpp>
#include <atomic>
#include <exception>
#include <future>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace ornaway::app {

struct Runtime::Pools {
  asio::thread_pool blocking{2};
  // Takes the asynchronous jobs, one after another, only when no thread can be made for them.
  asio::thread_pool spare{1};

  // The threads of run_async. Each is joined, not detached: a thread's own clean-up (the TLS
  // library's per-thread state among it) runs after its job, and must be over before the
  // runtime is. Finished threads are joined when the next one starts.
  struct Worker {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> finished;
  };
  std::mutex mutex;
  std::vector<Worker> workers;

  void join_finished() {
    const std::lock_guard lock(mutex);
    std::erase_if(workers, [](Worker& worker) {
      if (!worker.finished->load()) return false;
      worker.thread.join();
      return true;
    });
  }
};

Runtime::Runtime() : m_pools(std::make_unique<Pools>()) {}

Runtime::~Runtime() {
  std::vector<Pools::Worker> workers;
  {
    const std::lock_guard lock(m_pools->mutex);
    workers = std::move(m_pools->workers);
  }
  for (Pools::Worker& worker : workers) worker.thread.join();
  m_pools->spare.join();
  m_pools->blocking.join();
}

void Runtime::run_async(std::function<void()> job) {
  Pools& pools = *m_pools;
  pools.join_finished();
  auto shared_job = std::make_shared<std::function<void()>>(std::move(job));
  auto finished = std::make_shared<std::atomic<bool>>(false);
  const auto run = [shared_job, finished] {
    try {
      (*shared_job)();
    } catch (...) {
      // The bridge answers every failure of a command itself; nothing is left to tell here.
    }
    finished->store(true);
  };
  try {
    std::thread thread(run);
    const std::lock_guard lock(pools.mutex);
    pools.workers.push_back({std::move(thread), std::move(finished)});
  } catch (const std::system_error&) {  // no thread could be made
    asio::post(pools.spare, run);
  }
}

std::expected<void, std::string> Runtime::run_blocking(
    std::function<std::expected<void, std::string>()> job) {
  std::packaged_task<std::expected<void, std::string>()> task(std::move(job));
  auto result = task.get_future();
  asio::post(m_pools->blocking, std::move(task));
  try {
    return result.get();
  } catch (const std::exception& error) {
    return std::unexpected(std::string("la tâche de fond s'est arrêtée anormalement : ") +
                           error.what());
  }
}

}  // namespace ornaway::app
