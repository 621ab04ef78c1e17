#pragma once

// The launcher's Win32 window: sizes in logical pixels at the monitor's scale, the icons, a
// frame that follows the system's light or dark setting, and the event loop.

#include <atomic>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "host/webview2/win32.h"
#include "host/window_host.h"

namespace ornaway::host::webview2 {

struct WindowEvents {
  std::function<void()> resized;          ///< the client area changed size
  std::function<void()> moved;            ///< the window moved on the screen
  std::function<void()> scripts_waiting;  ///< wake() was called
};

class MainWindow {
 public:
  /// Creates the window of class `class_name` (registered here), visible and in front. A
  /// message `present_message` brings it forward, deiconified.
  static std::expected<std::unique_ptr<MainWindow>, std::string> create(
      const WindowSettings& settings, std::wstring_view class_name, UINT present_message,
      WindowEvents events);
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;
  ~MainWindow();

  /// Nullptr once the window is gone.
  HWND handle() const { return m_window; }
  RECT client_area() const;
  /// Any thread: calls events.scripts_waiting on the UI thread.
  void wake() const;
  void destroy();

 private:
  MainWindow(const WindowSettings& settings, UINT present_message, WindowEvents events);
  static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  LRESULT handle_message(UINT message, WPARAM wparam, LPARAM lparam);
  SIZE outer_size(SIZE logical_client) const;

  std::atomic<HWND> m_window = nullptr;  // read by wake() on any thread
  SIZE m_inner_size;
  SIZE m_minimum_size;
  UINT m_present_message;
  WindowEvents m_events;
};

/// Runs the thread's message loop until the window's end posts WM_QUIT.
void run_message_loop();

}  // namespace ornaway::host::webview2
