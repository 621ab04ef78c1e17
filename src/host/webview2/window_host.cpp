// The window host on Windows: a Win32 window holding a WebView2 webview.

#include "host/window_host.h"

#include <atomic>
#include <map>
#include <optional>
#include <vector>

#include "base/utf16.h"
#include "host/outgoing_scripts.h"
#include "host/webview2/channel_messages.h"
#include "host/webview2/com_apartment.h"
#include "host/webview2/loader.h"
#include "host/webview2/main_window.h"
#include "host/webview2/missing_runtime_dialog.h"
#include "host/webview2/page_view.h"
#include "host/webview2/single_instance.h"
#include "host/webview2/system_text.h"
// shlobj.h after windows.h: it needs its types.
#include <shlobj.h>

namespace ornaway::host {

namespace {

// A name under .localhost never leaves the machine, and every request for it is answered from
// memory before any would.
constexpr std::string_view own_origin = "https://ornaway.localhost";

// The user's own folder of local application data, kept from one run to the next.
std::expected<std::wstring, std::string> local_application_data() {
  wchar_t* folder = nullptr;
  const HRESULT result = SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &folder);
  if (FAILED(result)) {
    CoTaskMemFree(folder);
    return std::unexpected("le dossier des données locales est introuvable : " +
                           webview2::hresult_text(result));
  }
  std::wstring path(folder);
  CoTaskMemFree(folder);
  return path;
}

}  // namespace

struct WindowHost::Impl {
  std::optional<webview2::ComApartment> apartment;
  std::vector<std::string> document_start_scripts;
  std::map<std::string, MessageHandler, std::less<>> channels;
  std::unique_ptr<webview2::MainWindow> window;
  std::atomic<webview2::MainWindow*> wake_target = nullptr;
  std::unique_ptr<webview2::PageView> page;
  OutgoingScripts outgoing;

  void receive(std::string message) {
    const auto parts = webview2::split_channel_message(message);
    if (!parts) return;
    const auto channel = channels.find(parts->channel);
    if (channel == channels.end()) return;
    try {
      channel->second(std::string(parts->text));
    } catch (...) {
      // Nothing may unwind into the webview; a message that cannot be handled is dropped.
    }
  }

  // UI thread: runs the queued scripts once the page can take them; until then they wait.
  void drain() {
    if (!page) return;
    for (const std::string& script : outgoing.take_all()) page->run_script(script);
  }
};

WindowHost::WindowHost() : m_impl(std::make_unique<Impl>()) {}
WindowHost::~WindowHost() = default;

std::string WindowHost::post_function(std::string_view channel) {
  return webview2::channel_post_function(channel);
}

std::expected<void, std::string> WindowHost::start() {
  // Sizes are set in logical pixels and scaled by each monitor's factor; the manifest carries no
  // DPI entry, so the program says it here.
  SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
  auto apartment = webview2::ComApartment::enter();
  if (!apartment) return std::unexpected(apartment.error());
  m_impl->apartment.emplace(std::move(*apartment));
  return {};
}

Instance WindowHost::claim_single_instance(std::string_view application_id) {
  const std::wstring id = wide_from_utf8(application_id);
  return webview2::claim_single_instance(id, id);
}

void WindowHost::add_document_start_script(std::string script) {
  m_impl->document_start_scripts.push_back(std::move(script));
}

void WindowHost::add_channel(std::string channel, MessageHandler handler) {
  m_impl->channels.insert_or_assign(std::move(channel), std::move(handler));
}

std::expected<void, std::string> WindowHost::open(const WindowSettings& settings,
                                                  ContentSource content) {
  Impl& impl = *m_impl;
  auto loader = webview2::Loader::load();
  if (!loader) return std::unexpected(loader.error());
  if (const auto runtime = loader->runtime_version(); !runtime) {
    webview2::show_missing_runtime_dialog();
    return std::unexpected("le runtime WebView2 est introuvable : " +
                           webview2::hresult_text(runtime.error()));
  }
  const auto data_folder = local_application_data();
  if (!data_folder) return std::unexpected(data_folder.error());

  // The window class is named after the application, so that another start finds the window.
  const std::wstring class_name = wide_from_utf8(settings.profile_name);
  auto window =
      webview2::MainWindow::create(settings, class_name, webview2::present_message(class_name),
                                   {
                                       .resized =
                                           [&impl] {
                                             if (impl.page)
                                               impl.page->fit(impl.window->client_area());
                                           },
                                       .moved =
                                           [&impl] {
                                             if (impl.page) impl.page->parent_moved();
                                           },
                                       .scripts_waiting = [&impl] { impl.drain(); },
                                   });
  if (!window) return std::unexpected(window.error());
  impl.window = std::move(*window);
  impl.wake_target = impl.window.get();

  std::optional<std::expected<std::unique_ptr<webview2::PageView>, webview2::PageError>> created;
  webview2::PageView::create(
      *loader, impl.window->handle(),
      {
          .profile_folder = *data_folder + L"\\" + class_name,
          .origin = std::string(own_origin),
          .content = std::move(content),
          .document_start_scripts = impl.document_start_scripts,
          .on_message = [&impl](std::string message) { impl.receive(std::move(message)); },
      },
      [&created](auto outcome) { created = std::move(outcome); });

  // The webview comes up asynchronously: the window's messages flow meanwhile.
  MSG message;
  while (!created && impl.window->handle() != nullptr) {
    if (GetMessageW(&message, nullptr, 0, 0) <= 0) break;
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  // Closed before the webview was ready: the loop that follows ends at once.
  if (!created) return {};
  if (!*created) {
    impl.wake_target = nullptr;
    impl.window->destroy();
    if ((*created).error().runtime_missing) webview2::show_missing_runtime_dialog();
    return std::unexpected((*created).error().text);
  }
  impl.page = std::move(**created);
  impl.page->fit(impl.window->client_area());
  impl.drain();
  return {};
}

void WindowHost::post_script(std::string script) {
  if (!m_impl->outgoing.push(std::move(script))) return;
  if (webview2::MainWindow* window = m_impl->wake_target.load()) window->wake();
}

void WindowHost::run_until_closed() {
  if (m_impl->window && m_impl->window->handle() != nullptr) webview2::run_message_loop();
}

}  // namespace ornaway::host
