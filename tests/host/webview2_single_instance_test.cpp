// One launcher per session: the first claim wins, a later one finds the running window and asks
// it to come forward.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "host/webview2/single_instance.h"

namespace ornaway::host::webview2 {
namespace {

using namespace std::chrono_literals;

UINT seen_message = 0;
int presents = 0;

LRESULT CALLBACK count_presents(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == seen_message && seen_message != 0) {
    ++presents;
    return 0;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

TEST(SingleInstance, ALaterClaimFindsTheRunningWindowAndAsksItToComeForward) {
  // A name of this run's own, so that no other test or launcher shares it.
  const std::wstring id = L"fr.ornaway.test-" + std::to_wstring(GetCurrentProcessId());
  EXPECT_EQ(claim_single_instance(id, id), Instance::first);

  seen_message = present_message(id);
  ASSERT_NE(seen_message, 0u);
  EXPECT_EQ(present_message(id), seen_message) << "every process registers the same message";
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof window_class;
  window_class.lpfnWndProc = &count_presents;
  window_class.hInstance = GetModuleHandleW(nullptr);
  window_class.lpszClassName = id.c_str();
  ASSERT_NE(RegisterClassExW(&window_class), 0);
  HWND window = CreateWindowExW(0, id.c_str(), L"running", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100,
                                nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
  // Wine makes windows only on a display; scripts/test-windows gives its tests one.
  if (window == nullptr) GTEST_SKIP() << "no window can be made here (Wine without a display)";

  // The later start runs beside this thread, which owns the window and handles its messages.
  Instance later = Instance::first;
  std::thread start([&] { later = claim_single_instance(id, id); });
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (presents == 0 && std::chrono::steady_clock::now() < deadline) {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
    std::this_thread::sleep_for(10ms);
  }
  start.join();
  EXPECT_EQ(later, Instance::already_running);
  EXPECT_EQ(presents, 1);
  DestroyWindow(window);
}

}  // namespace
}  // namespace ornaway::host::webview2
