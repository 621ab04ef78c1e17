#include "platform/thread.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <thread>

namespace {

// Uses about `bytes` of stack, one 64 KiB frame at a time. Each frame is read again after the
// deeper call returns, so that the compiler cannot fold the recursion into a loop.
[[gnu::noinline]] std::size_t use_stack(std::size_t bytes, volatile unsigned char* parent) {
  volatile unsigned char frame[64 * 1024];
  frame[0] = static_cast<unsigned char>(parent != nullptr ? parent[0] + 1 : 1);
  frame[sizeof frame - 1] = frame[0];
  const std::size_t deeper = bytes <= sizeof frame ? 0 : use_stack(bytes - sizeof frame, frame);
  return deeper + frame[sizeof frame - 1];
}

TEST(NewThread, RunsTheJobOnAnotherThreadAndWaitsForIt) {
  const auto caller = std::this_thread::get_id();
  std::thread::id job_thread;
  bool finished = false;
  const auto result = ornaway::platform::run_on_new_thread(1024 * 1024, [&] {
    job_thread = std::this_thread::get_id();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    finished = true;
  });
  ASSERT_TRUE(result.has_value()) << result.error();
  EXPECT_TRUE(finished);
  EXPECT_NE(job_thread, caller);
}

TEST(NewThread, GivesTheJobTheStackItAsksFor) {
  // More than the usual 8 MiB default, so that only the requested reserve makes room.
  std::size_t used = 0;
  const auto result = ornaway::platform::run_on_new_thread(
      32 * 1024 * 1024, [&used] { used = use_stack(20 * 1024 * 1024, nullptr); });
  ASSERT_TRUE(result.has_value()) << result.error();
  EXPECT_GT(used, 0u);
}

}  // namespace
