// The window host alone, in this process, on a private Xvfb server: scripts handed over from
// many threads reach the page in order, and a page from another origin cannot post to the core.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bridge/json.h"
#include "host/window_host.h"
#include "support/environment.h"
#include "support/temporary_folder.h"
#include "support/x_display.h"

namespace ornaway::testing {
namespace {

using namespace std::chrono_literals;
using bridge::Json;

constexpr int thread_count = 4;
constexpr int scripts_per_thread = 300;

constexpr std::string_view page = R"html(<!DOCTYPE html>
<title>page</title>
<script>
  window.seen = [];
  webkit.messageHandlers.probe.postMessage('loaded ' + location.href);
</script>)html";

TEST(WindowHost, HandsScriptsFromWorkerThreadsToThePageInOrderAndHearsOnlyItsOwnOrigin) {
  TemporaryFolder home;
  VirtualDisplay display(home.path(), WindowManager::none);
  const EnvironmentGuard display_name("DISPLAY", display.name());
  const EnvironmentGuard no_wayland("WAYLAND_DISPLAY", std::nullopt);
  const EnvironmentGuard data("XDG_DATA_HOME", (home / "data").string());
  const EnvironmentGuard cache("XDG_CACHE_HOME", (home / "cache").string());

  host::WindowHost host;
  ASSERT_TRUE(host.start().has_value());

  std::mutex mutex;
  std::vector<std::string> messages;
  std::thread coordinator;
  // Joined before the display goes: a thread still closing its connection to a server that is
  // gone would end the process through the toolkit's I/O error handler.
  std::thread closer;

  // Runs beside the event loop, as the asynchronous runtime's workers do.
  const auto exercise = [&] {
    std::vector<std::thread> workers;
    for (int worker = 0; worker < thread_count; ++worker) {
      workers.emplace_back([&host, worker] {
        for (int index = 0; index < scripts_per_thread; ++index) {
          host.post_script("seen.push([" + std::to_string(worker) + "," + std::to_string(index) +
                           "]);");
        }
      });
    }
    for (std::thread& worker : workers) worker.join();
    host.post_script("webkit.messageHandlers.probe.postMessage(JSON.stringify(seen));");

    // Another origin: its posts must not reach the handler. The post only happens once that
    // page is shown, then the window goes back to its own page.
    host.post_script("location.href = 'about:blank';");
    std::this_thread::sleep_for(3s);
    host.post_script(
        "if (location.href === 'about:blank') "
        "webkit.messageHandlers.probe.postMessage('from another origin');");
    std::this_thread::sleep_for(1s);
    host.post_script("location.href = 'ornaway://localhost/again';");
  };

  host.add_channel("probe", [&](std::string message) {
    const std::lock_guard lock(mutex);
    messages.push_back(message);
    if (message == "loaded ornaway://localhost/") coordinator = std::thread(exercise);
    if (message == "loaded ornaway://localhost/again" && !closer.joinable()) {
      closer = std::thread([name = display.name()] {
        XConnection connection(name);
        if (auto window = connection.wait_for_window("WindowHost test", 30s)) {
          connection.request_close(*window);
        }
      });
    }
  });
  const auto opened = host.open({.title = "WindowHost test",
                                 .inner_size = {400, 300},
                                 .minimum_size = {200, 150},
                                 .icon_rgba = {},
                                 .icon_side = 0,
                                 .profile_name = "ornaway-host-test"},
                                [](std::string_view path) -> std::optional<host::Resource> {
                                  if (path == "/" || path == "/again")
                                    return host::Resource{std::string(page), "text/html"};
                                  return std::nullopt;
                                });
  ASSERT_TRUE(opened.has_value()) << opened.error();

  std::atomic<bool> closed = false;
  std::thread watchdog([&display, &closed] {
    // Closes the window if the page never gets that far, so that a failure does not hang.
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (!closed && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(100ms);
    }
    if (closed) return;
    XConnection connection(display.name());
    if (auto window = connection.wait_for_window("WindowHost test", 1s)) {
      connection.request_close(*window);
    }
  });
  host.run_until_closed();
  closed = true;
  watchdog.join();
  if (coordinator.joinable()) coordinator.join();
  if (closer.joinable()) closer.join();

  const std::lock_guard lock(mutex);
  std::string heard;
  for (const std::string& message : messages) heard += "\n  " + message.substr(0, 80);
  ASSERT_EQ(messages.size(), 3u) << heard;
  EXPECT_EQ(messages[0], "loaded ornaway://localhost/");
  EXPECT_EQ(messages[2], "loaded ornaway://localhost/again");

  const Json seen = Json::parse(messages[1]);
  ASSERT_EQ(seen.size(), static_cast<std::size_t>(thread_count * scripts_per_thread));
  std::vector<int> next(thread_count, 0);
  for (const Json& entry : seen) {
    const int worker = entry[0].get<int>();
    EXPECT_EQ(entry[1].get<int>(), next[static_cast<std::size_t>(worker)]++)
        << "thread " << worker << " out of order";
  }
}

}  // namespace
}  // namespace ornaway::testing
