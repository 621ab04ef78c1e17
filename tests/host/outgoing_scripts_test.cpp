// The queue of scripts for the page: one wake-up per batch, nothing lost or reordered between
// threads.

#include "host/outgoing_scripts.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace ornaway::host {
namespace {

TEST(OutgoingScripts, AsksForOneWakeUpPerBatchAndHandsTheBatchOverInOrder) {
  OutgoingScripts scripts;
  EXPECT_TRUE(scripts.push("a"));
  EXPECT_FALSE(scripts.push("b"));
  EXPECT_FALSE(scripts.push("c"));
  EXPECT_EQ(scripts.take_all(), (std::deque<std::string>{"a", "b", "c"}));
  EXPECT_TRUE(scripts.take_all().empty());
  // After a drain, the next script wakes the UI thread again.
  EXPECT_TRUE(scripts.push("d"));
  EXPECT_EQ(scripts.take_all(), (std::deque<std::string>{"d"}));
}

TEST(OutgoingScripts, KeepsEachThreadsOrderAndLosesNothingWhileTheUiThreadDrains) {
  constexpr int threads = 4;
  constexpr int per_thread = 2000;
  OutgoingScripts scripts;
  std::atomic<int> wakes = 0;
  std::atomic<bool> done = false;
  std::vector<std::deque<std::string>> batches;
  // Stands for the UI thread: drains whenever it was woken, as the host's handler does.
  std::thread ui([&] {
    int handled = 0;
    while (!done || handled < wakes) {
      if (handled < wakes) {
        ++handled;
        batches.push_back(scripts.take_all());
      } else {
        std::this_thread::yield();
      }
    }
    batches.push_back(scripts.take_all());
  });
  std::vector<std::thread> workers;
  for (int worker = 0; worker < threads; ++worker) {
    workers.emplace_back([&, worker] {
      for (int index = 0; index < per_thread; ++index) {
        if (scripts.push(std::to_string(worker) + ":" + std::to_string(index))) ++wakes;
      }
    });
  }
  for (auto& worker : workers) worker.join();
  done = true;
  ui.join();

  std::vector<int> next(threads, 0);
  int total = 0;
  for (const auto& batch : batches) {
    for (const std::string& script : batch) {
      const auto colon = script.find(':');
      const int worker = std::stoi(script.substr(0, colon));
      EXPECT_EQ(std::stoi(script.substr(colon + 1)), next[worker]) << script;
      next[worker] = std::stoi(script.substr(colon + 1)) + 1;
      ++total;
    }
  }
  EXPECT_EQ(total, threads * per_thread);
  EXPECT_LE(wakes.load(), total);
}

}  // namespace
}  // namespace ornaway::host
