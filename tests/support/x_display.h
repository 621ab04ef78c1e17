#pragma once

// The real X display for the window tests: a private Xvfb server, and what a window manager or
// a person would see of a window on it.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "support/process.h"
#include "support/temporary_folder.h"

namespace ornaway::testing {

enum class WindowManager { none, openbox };

/// An Xvfb server on a free display number, 1280 × 800 in 24-bit colour, stopped when the
/// object goes; with WindowManager::openbox, a real window manager runs on it, which frames the
/// windows and holds them to their size hints as a person's desktop does.
class VirtualDisplay {
 public:
  VirtualDisplay(const std::filesystem::path& log_folder, WindowManager manager);
  ~VirtualDisplay();
  const std::string& name() const { return m_name; }  ///< ":N"

 private:
  std::unique_ptr<Process> m_server;
  std::unique_ptr<Process> m_window_manager;
  std::string m_name;
};

struct WindowFacts {
  std::string title;
  int x = 0;  ///< from the screen's top-left corner
  int y = 0;
  int width = 0;
  int height = 0;
  std::optional<std::pair<int, int>> minimum_size;  ///< from the size hints, when present
  std::optional<std::pair<int, int>> icon_size;     ///< first image of _NET_WM_ICON
  bool active = false;                              ///< the window manager's active window
  std::set<std::string> allowed_actions;            ///< _NET_WM_ALLOWED_ACTIONS, as atom names
};

struct Screenshot {
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> pixels;  ///< 0xRRGGBB, row by row
  std::uint32_t at(int x, int y) const { return pixels[static_cast<std::size_t>(y * width + x)]; }
};

/// A connection to a display.
class XConnection {
 public:
  explicit XConnection(const std::string& display_name);
  ~XConnection();
  XConnection(const XConnection&) = delete;
  XConnection& operator=(const XConnection&) = delete;

  /// The viewable top-level window titled `title`, once one appears within `timeout`.
  std::optional<unsigned long> wait_for_window(const std::string& title,
                                               std::chrono::milliseconds timeout);
  WindowFacts facts(unsigned long window);
  /// Asks the window to close, as a window manager does when its close button is pressed.
  void request_close(unsigned long window);
  /// Asks for a new inner size, as dragging the window's border does; a window manager may
  /// hold the window to its size hints.
  void request_size(unsigned long window, int width, int height);
  /// Whether a window manager has taken over the display.
  bool has_window_manager();
  Screenshot screenshot();

 private:
  struct Impl;
  std::unique_ptr<Impl> m_impl;
};

/// A test suite whose tests share one display with a window manager, started before the suite's
/// first test and stopped after its last; its logs stay in a folder of the suite's own.
class SharedDisplaySuite : public ::testing::Test {
 protected:
  static void SetUpTestSuite();
  static void TearDownTestSuite();

  static const std::string& display_name() { return s_display->name(); }

 private:
  static inline std::unique_ptr<TemporaryFolder> s_logs;
  static inline std::unique_ptr<VirtualDisplay> s_display;
};

}  // namespace ornaway::testing
