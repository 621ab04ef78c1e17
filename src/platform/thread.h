#pragma once

// A thread with a stack size of our choosing, which std::thread cannot give.

#include <cstddef>
#include <expected>
#include <functional>
#include <string>

namespace ornaway::platform {

/// Runs `job` on a new thread that reserves `stack_reserve` bytes of stack, and waits for it to
/// end. Fails, without running the job, when the thread cannot be created.
std::expected<void, std::string> run_on_new_thread(std::size_t stack_reserve,
                                                   std::function<void()> job);

}  // namespace ornaway::platform
