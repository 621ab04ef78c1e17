/*
 * Runs a job on a thread with a chosen stack size and blocks until it ends, reporting setup
 * failures as text.
 */
#include <pthread.h>

#include "platform/platform.h"
#include "platform/thread.h"

namespace ornaway::platform {

namespace {

void* run_job(void* job) {
  (*static_cast<std::function<void()>*>(job))();
  return nullptr;
}

}  // namespace

std::expected<void, std::string> run_on_new_thread(std::size_t stack_reserve,
                                                   std::function<void()> job) {
  pthread_attr_t attributes;
  if (const int error = pthread_attr_init(&attributes); error != 0) {
    return std::unexpected(error_text(error));
  }
  int error = pthread_attr_setstacksize(&attributes, stack_reserve);
  pthread_t thread;
  // The thread gets the address of the parameter `job`, which stays alive because pthread_join
  // below waits before returning.
  if (error == 0) error = pthread_create(&thread, &attributes, run_job, &job);
  pthread_attr_destroy(&attributes);
  if (error != 0) return std::unexpected(error_text(error));
  pthread_join(thread, nullptr);
  return {};
}

}  // namespace ornaway::platform
