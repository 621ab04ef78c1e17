#include "host/webview2/single_instance.h"

#include <string>

namespace ornaway::host::webview2 {

namespace {

constexpr DWORD window_wait_step_ms = 100;
constexpr int window_wait_steps = 50;

}  // namespace

UINT present_message(std::wstring_view application_id) {
  const std::wstring name = std::wstring(application_id) + L".present";
  return RegisterWindowMessageW(name.c_str());
}

Instance claim_single_instance(std::wstring_view application_id, std::wstring_view window_class) {
  const std::wstring name = L"Local\\" + std::wstring(application_id);
  // Never closed: the system lets go of it when the process ends.
  HANDLE mutex = CreateMutexW(nullptr, FALSE, name.c_str());
  const DWORD error = GetLastError();
  // Another account's object of that name (access denied) cannot tell: starting beats not
  // starting.
  if (mutex == nullptr || error != ERROR_ALREADY_EXISTS) return Instance::first;

  const std::wstring class_name(window_class);
  const UINT message = present_message(application_id);
  for (int step = 0; step < window_wait_steps; ++step) {
    if (HWND window = FindWindowW(class_name.c_str(), nullptr)) {
      DWORD process = 0;
      GetWindowThreadProcessId(window, &process);
      // This process was started by the player, so it may hand the foreground on.
      if (process != 0) AllowSetForegroundWindow(process);
      PostMessageW(window, message, 0, 0);
      return Instance::already_running;
    }
    Sleep(window_wait_step_ms);
  }
  // The other launcher is still starting: its window comes up in front by itself.
  return Instance::already_running;
}

}  // namespace ornaway::host::webview2
