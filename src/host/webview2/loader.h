#pragma once

// The WebView2 loader, WebView2Loader.dll from the SDK, shipped beside the program and loaded at
// run time: it finds the installed runtime (per user or per machine, Evergreen or a fixed
// version, the channels and policies) the way Microsoft keeps it working, and loading it by hand
// needs no import library for it and lets a missing DLL be reported in the launcher's words.

#include <expected>
#include <string>

#include "host/webview2/webview2_sdk.h"

namespace ornaway::host::webview2 {

class Loader {
 public:
  /// Loads WebView2Loader.dll from the program's own folder, never from the search path.
  static std::expected<Loader, std::string> load();

  /// The version of the runtime available to the current user; nothing when there is none.
  std::expected<std::wstring, HRESULT> runtime_version() const;

  /// Starts creating the environment whose user data folder is `profile_folder`; `handler`
  /// is called with the outcome on this thread, from its message loop.
  HRESULT create_environment(
      const std::wstring& profile_folder,
      ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) const;

 private:
  using CreateEnvironment = decltype(&CreateCoreWebView2EnvironmentWithOptions);
  using AvailableVersion = decltype(&GetAvailableCoreWebView2BrowserVersionString);

  Loader(CreateEnvironment create, AvailableVersion version)
      : m_create_environment(create), m_available_version(version) {}

  CreateEnvironment m_create_environment;
  AvailableVersion m_available_version;
};

}  // namespace ornaway::host::webview2
