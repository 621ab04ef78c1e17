#include "app/runtime.h"

#include <asio/post.hpp>
#include <asio/thread_pool.hpp>
#include <condition_variable>
#include <exception>
#include <future>
#include <mutex>
#include <system_error>
#include <thread>

namespace ornaway::app {

struct Runtime::Pools {
  asio::thread_pool blocking{2};
  // Takes the asynchronous jobs, one after another, only when no thread can be made for them.
  asio::thread_pool spare{1};

  // The threads of run_async, counted so that the destructor can wait for them.
  std::mutex mutex;
  std::condition_variable ended;
  int running = 0;
};

Runtime::Runtime() : m_pools(std::make_unique<Pools>()) {}

Runtime::~Runtime() {
  std::unique_lock lock(m_pools->mutex);
  m_pools->ended.wait(lock, [this] { return m_pools->running == 0; });
  lock.unlock();
  m_pools->spare.join();
  m_pools->blocking.join();
}

void Runtime::run_async(std::function<void()> job) {
  Pools& pools = *m_pools;
  {
    const std::lock_guard lock(pools.mutex);
    ++pools.running;
  }
  auto shared_job = std::make_shared<std::function<void()>>(std::move(job));
  const auto run_and_count = [&pools, shared_job] {
    try {
      (*shared_job)();
    } catch (...) {
      // The bridge answers every failure of a command itself; nothing is left to tell here.
    }
    const std::lock_guard lock(pools.mutex);
    if (--pools.running == 0) pools.ended.notify_all();
  };
  try {
    std::thread(run_and_count).detach();
  } catch (const std::system_error&) {  // no thread could be made
    asio::post(pools.spare, run_and_count);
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
