#include <windows.h>

#include "platform/platform.h"
#include "platform/thread.h"

namespace ornaway::platform {

namespace {

DWORD WINAPI run_job(void* job) {
  (*static_cast<std::function<void()>*>(job))();
  return 0;
}

}  // namespace

std::expected<void, std::string> run_on_new_thread(std::size_t stack_reserve,
                                                   std::function<void()> job) {
  // The size is what the thread reserves; pages are committed as the stack grows.
  HANDLE thread = CreateThread(nullptr, stack_reserve, run_job, &job,
                               STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  if (thread == nullptr) return std::unexpected(error_text(static_cast<int>(GetLastError())));
  WaitForSingleObject(thread, INFINITE);
  CloseHandle(thread);
  return {};
}

}  // namespace ornaway::platform
