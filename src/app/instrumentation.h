#pragma once

// A way for test harnesses to look inside the real window. The shipped program never uses it:
// src/main.cpp calls run() without instrumentation.

#include <functional>
#include <string>

namespace ornaway::app {

struct Instrumentation {
  /// Runs in the page before the page's own scripts, after the bridge's script.
  std::string script;
  /// The channel on which `script` posts its texts (see host::WindowHost::post_function).
  std::string channel;
  /// Receives each text posted on `channel`, on the UI thread.
  std::function<void(std::string message)> on_message;
};

/// run(), with the instrumentation added to the window. The window opens even when the launcher
/// already runs in the desktop session, so that test windows can run side by side.
[[noreturn]] void run(Instrumentation instrumentation);

}  // namespace ornaway::app
