#include "app/runtime.h"

#include <asio/post.hpp>
#include <asio/thread_pool.hpp>
#include <exception>
#include <future>

namespace ornaway::app {

struct Runtime::Pools {
  asio::thread_pool async{2};
  asio::thread_pool blocking{2};
};

Runtime::Runtime() : m_pools(std::make_unique<Pools>()) {}

Runtime::~Runtime() = default;

void Runtime::run_async(std::function<void()> job) { asio::post(m_pools->async, std::move(job)); }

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
