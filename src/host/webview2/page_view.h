#pragma once

// The webview that fills the window: WebView2's environment and controller, the page served
// from memory on the program's own origin, the document-start scripts, and the texts the page
// posts, heard from that origin only.

#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/webview2/com_ptr.h"
#include "host/webview2/loader.h"
#include "host/webview2/webview2_sdk.h"
#include "host/window_host.h"

namespace ornaway::host::webview2 {

struct PageSetup {
  std::wstring profile_folder;  ///< the webview's user data folder
  std::string origin;           ///< "https://host": the page's origin, served from `content`
  ContentSource content;
  std::vector<std::string> document_start_scripts;
  /// A text that a page of `origin` posted; UI thread.
  std::function<void(std::string message)> on_message;
};

struct PageError {
  bool runtime_missing;  ///< no WebView2 runtime is available to the user
  std::string text;
};

class PageView {
 public:
  using Created = std::function<void(std::expected<std::unique_ptr<PageView>, PageError>)>;

  /// Starts creating the webview in `window`. `created` is called once, on this thread, from its
  /// message loop (at once when the start itself fails); the page starts loading by then.
  static void create(const Loader& loader, HWND window, PageSetup setup, Created created);

  void fit(const RECT& bounds);
  void parent_moved();
  void run_script(const std::string& script);

 private:
  PageView(ComPtr<ICoreWebView2Environment> environment, ComPtr<ICoreWebView2Controller> controller,
           ComPtr<ICoreWebView2> webview)
      : m_environment(std::move(environment)),
        m_controller(std::move(controller)),
        m_webview(std::move(webview)) {}

  std::expected<void, std::string> set_up(std::shared_ptr<PageSetup> setup);

  ComPtr<ICoreWebView2Environment> m_environment;
  ComPtr<ICoreWebView2Controller> m_controller;
  ComPtr<ICoreWebView2> m_webview;
};

}  // namespace ornaway::host::webview2
