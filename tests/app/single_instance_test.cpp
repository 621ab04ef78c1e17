// One launcher window per desktop session: the real launcher under a private Xvfb server with a
// window manager, and a private D-Bus session bus that stands for the player's session.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/process.h"
#include "support/temporary_folder.h"
#include "support/x_display.h"

namespace ornaway::testing {
namespace {

using namespace std::chrono_literals;

constexpr auto patience = 60s;

// A session bus of the test's own, listening in `folder`. Its configuration is the session
// bus's policy without the service folders, so that nothing is started on demand (the
// accessibility bus, settings daemons) and outlives the test.
class SessionBus {
 public:
  explicit SessionBus(const std::filesystem::path& folder) {
    const auto configuration = folder / "bus.conf";
    write_text(configuration, R"(<!DOCTYPE busconfig PUBLIC
  "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
  "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=)" + folder.string() +
                                  R"(</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)");
    m_daemon = std::make_unique<Process>(
        std::vector<std::string>{"/usr/bin/dbus-daemon", "--config-file=" + configuration.string(),
                                 "--nofork", "--nopidfile", "--print-address=1"},
        ProcessOptions{.error_file = folder / "bus.log"});
    m_address = m_daemon->read_line(patience).value_or("");
  }
  const std::string& address() const { return m_address; }

 private:
  std::unique_ptr<Process> m_daemon;
  std::string m_address;
};

class SingleInstance : public SharedDisplaySuite {
 protected:
  /// The user's folders, the display and `bus` ("NAME=value" entries that say which session bus
  /// there is; none at all when empty). The runtime folder is empty, so that no bus is found
  /// there either. The test's bus has no accessibility bus to hand out, which GTK's
  /// accessibility bridge would report on the standard error stream: it is left out.
  std::vector<std::string> environment(std::vector<std::string> bus) const {
    std::filesystem::create_directories(m_home / "runtime");
    std::vector<std::string> added{"DISPLAY=" + display_name(),
                                   "HOME=" + m_home.path().string(),
                                   "XDG_DATA_HOME=" + (m_home / "data").string(),
                                   "XDG_CACHE_HOME=" + (m_home / "cache").string(),
                                   "XDG_CONFIG_HOME=" + (m_home / "config").string(),
                                   "XDG_RUNTIME_DIR=" + (m_home / "runtime").string(),
                                   "NO_AT_BRIDGE=1"};
    added.insert(added.end(), bus.begin(), bus.end());
    return environment_with(
        {"DISPLAY", "WAYLAND_DISPLAY", "HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME",
         "XDG_RUNTIME_DIR", "DBUS_SESSION_BUS_ADDRESS", "DBUS_STARTER_ADDRESS",
         "DBUS_STARTER_BUS_TYPE", "NO_AT_BRIDGE"},
        added);
  }

  std::unique_ptr<Process> start(const std::vector<std::string>& environment,
                                 const std::string& name) {
    return std::make_unique<Process>(
        std::vector<std::string>{ORNAWAY_LAUNCHER},
        ProcessOptions{.environment = environment, .error_file = m_home / (name + ".stderr")});
  }

  std::string standard_error(const std::string& name) const {
    return read_text(m_home / (name + ".stderr"));
  }

  /// Runs xdotool on the display and gives the lines it printed.
  std::vector<std::string> xdotool(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), "/usr/bin/xdotool");
    Process tool(arguments,
                 {.environment = environment({}), .error_file = m_home / "xdotool.stderr"});
    std::vector<std::string> lines;
    while (auto line = tool.read_line(patience)) lines.push_back(*line);
    tool.wait(patience);
    return lines;
  }

  /// The launcher windows that are shown on the display.
  std::vector<std::string> shown_windows() {
    return xdotool({"search", "--onlyvisible", "--name", "^Ornaway$"});
  }

  /// Waits until `count` launcher windows are shown; gives those there are at the end.
  std::vector<std::string> wait_for_windows(std::size_t count) {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    auto windows = shown_windows();
    while (windows.size() != count && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(200ms);
      windows = shown_windows();
    }
    return windows;
  }

  TemporaryFolder m_home;
};

TEST_F(SingleInstance, ASecondStartBringsTheRunningWindowForwardAndEndsWithStatus0) {
  SessionBus bus(m_home.path());
  ASSERT_FALSE(bus.address().empty()) << read_text(m_home / "bus.log");
  const auto session = environment({"DBUS_SESSION_BUS_ADDRESS=" + bus.address()});

  auto first = start(session, "first");
  XConnection connection(display_name());
  const auto window = connection.wait_for_window("Ornaway", patience);
  ASSERT_TRUE(window.has_value()) << standard_error("first");

  // The player has put the window away.
  xdotool({"windowminimize", "--sync", std::to_string(*window)});
  ASSERT_TRUE(wait_for_windows(0).empty());
  ASSERT_FALSE(connection.facts(*window).active);

  auto second = start(session, "second");
  EXPECT_EQ(second->read_line(patience), std::nullopt) << "nothing on standard output";
  EXPECT_EQ(second->wait(patience), 0);
  EXPECT_EQ(standard_error("second"), "");

  // The same window is back, in front, and it is the only one.
  EXPECT_EQ(connection.wait_for_window("Ornaway", patience), window);
  const auto deadline = std::chrono::steady_clock::now() + patience;
  while (!connection.facts(*window).active && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(200ms);
  }
  EXPECT_TRUE(connection.facts(*window).active) << "the running window did not come forward";
  EXPECT_EQ(shown_windows(), std::vector{std::to_string(*window)});

  // Closing it still ends the process at once, and frees the session for the next start.
  connection.request_close(*window);
  EXPECT_EQ(first->wait(20s), 0);
  EXPECT_EQ(standard_error("first"), "");
  auto third = start(session, "third");
  const auto windows = wait_for_windows(1);
  ASSERT_EQ(windows.size(), 1u) << standard_error("third");
  connection.request_close(std::stoul(windows.front()));
  EXPECT_EQ(third->wait(20s), 0);
}

TEST_F(SingleInstance, WithoutASessionBusEveryStartOpensItsOwnWindow) {
  const std::vector<std::pair<std::string, std::vector<std::string>>> sessions{
      // dbus-launch (dbus-x11) is not installed, so GLib cannot start a bus for the display.
      {"no bus at all", {}},
      {"a bus that is gone", {"DBUS_SESSION_BUS_ADDRESS=unix:path=" + (m_home / "gone").string()}},
  };
  for (const auto& [case_name, bus] : sessions) {
    SCOPED_TRACE(case_name);
    // One after the other: two WebKit processes that open the profile's new HSTS cache at the
    // same moment make libsoup warn that its database is locked.
    auto first = start(environment(bus), "first");
    ASSERT_EQ(wait_for_windows(1).size(), 1u) << standard_error("first");
    auto second = start(environment(bus), "second");
    const auto windows = wait_for_windows(2);
    EXPECT_EQ(windows.size(), 2u) << standard_error("first") << standard_error("second");

    XConnection connection(display_name());
    for (const std::string& window : windows) connection.request_close(std::stoul(window));
    EXPECT_EQ(first->wait(20s), 0);
    EXPECT_EQ(second->wait(20s), 0);
    EXPECT_EQ(standard_error("first"), "");
    EXPECT_EQ(standard_error("second"), "");
  }
}

TEST_F(SingleInstance, TheWindowProbeOpensItsOwnWindowBesideARunningLauncher) {
  SessionBus bus(m_home.path());
  ASSERT_FALSE(bus.address().empty()) << read_text(m_home / "bus.log");
  const auto session = environment({"DBUS_SESSION_BUS_ADDRESS=" + bus.address()});
  auto launcher = start(session, "launcher");
  ASSERT_EQ(wait_for_windows(1).size(), 1u) << standard_error("launcher");

  write_text(m_home / "probe.js", "");
  Process probe({ORNAWAY_WINDOW_PROBE, (m_home / "probe.js").string()},
                {.environment = session, .error_file = m_home / "probe.stderr"});
  const auto windows = wait_for_windows(2);
  EXPECT_EQ(windows.size(), 2u) << standard_error("probe");

  XConnection connection(display_name());
  for (const std::string& window : windows) connection.request_close(std::stoul(window));
  EXPECT_EQ(launcher->wait(20s), 0);
  EXPECT_EQ(probe.wait(20s), 0);
}

}  // namespace
}  // namespace ornaway::testing
