#pragma once

// The desktop window with its webview: serves the packaged page on the program's own origin,
// carries texts between the page and the core, and runs the event loop.
//
// Thread rules: everything runs on the UI thread (the thread that calls start()), except
// post_script(), which any thread may call. Toolkit types stay inside the implementation.

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace ornaway::host {

struct Size {
  int width;
  int height;
};

struct WindowSettings {
  std::string title;
  Size inner_size;
  Size minimum_size;
  std::span<const std::uint8_t> icon_rgba;  ///< icon_side × icon_side pixels, 4 bytes each
  int icon_side;
  /// Names the user's folder that keeps the webview's profile (local storage) between runs.
  std::string profile_name;
};

struct Resource {
  std::string bytes;
  std::string mime_type;
};

/// Answers a request for a path of the page's origin ("/" + file); nothing for an unknown path.
using ContentSource = std::function<std::optional<Resource>(std::string_view path)>;
/// One text that the page posted on a channel; called on the UI thread.
using MessageHandler = std::function<void(std::string message)>;

/// What claim_single_instance() found.
enum class Instance {
  first,            ///< this process is the program's one instance in the desktop session
  already_running,  ///< another process is, and has been asked to bring its window forward
};

class WindowHost {
 public:
  WindowHost();
  ~WindowHost();
  WindowHost(const WindowHost&) = delete;
  WindowHost& operator=(const WindowHost&) = delete;

  /// The JavaScript expression of a function that posts one text on `channel`.
  static std::string post_function(std::string_view channel);

  /// Connects to the display. Fails when there is none.
  std::expected<void, std::string> start();

  /// After start(), before open(): makes this process the one instance of `application_id` in
  /// the user's desktop session. When another process already is, asks it to bring its window
  /// to the front and answers Instance::already_running: this process then opens no window.
  /// When the session cannot tell (no session bus), every start is a first instance.
  Instance claim_single_instance(std::string_view application_id);

  /// Before open(): a script that runs in the page before any of the page's own scripts.
  void add_document_start_script(std::string script);
  /// Before open(): receives the texts that the page posts on `channel`, from the page's origin
  /// only.
  void add_channel(std::string channel, MessageHandler handler);

  /// Creates the window with its webview, visible, and starts loading the origin's root page
  /// from `content`.
  std::expected<void, std::string> open(const WindowSettings& settings, ContentSource content);

  /// Any thread: runs `script` in the page on the UI thread, after every script posted before
  /// it. Dropped when there is no page.
  void post_script(std::string script);

  /// Runs the event loop until the window is closed.
  void run_until_closed();

 private:
  struct Impl;
  std::unique_ptr<Impl> m_impl;
};

}  // namespace ornaway::host
