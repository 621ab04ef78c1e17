#include "host/webview2/loader.h"

#include "base/utf16.h"
#include "host/webview2/system_text.h"

namespace ornaway::host::webview2 {

namespace {

constexpr std::wstring_view loader_file = L"WebView2Loader.dll";

// The folder of the running program, with a trailing separator.
std::expected<std::wstring, std::string> program_folder() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return std::unexpected(hresult_text(HRESULT_FROM_WIN32(GetLastError())));
    if (length < path.size()) {
      path.resize(length);
      break;
    }
    path.resize(path.size() * 2);
  }
  path.resize(path.find_last_of(L"\\/") + 1);
  return path;
}

template <typename Function>
Function find(HMODULE module, const char* name) {
  return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

}  // namespace

std::expected<Loader, std::string> Loader::load() {
  const auto folder = program_folder();
  if (!folder) return std::unexpected(folder.error());
  const std::wstring path = *folder + std::wstring(loader_file);
  // The whole path, and the DLL's own folder for what it loads in turn: a DLL of the same name
  // elsewhere on the search path is never taken.
  HMODULE module = LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (module == nullptr) {
    return std::unexpected(utf8_from_wide(path) + " n'a pu être chargé : " +
                           hresult_text(HRESULT_FROM_WIN32(GetLastError())));
  }
  const auto create = find<CreateEnvironment>(module, "CreateCoreWebView2EnvironmentWithOptions");
  const auto version =
      find<AvailableVersion>(module, "GetAvailableCoreWebView2BrowserVersionString");
  if (create == nullptr || version == nullptr) {
    return std::unexpected(utf8_from_wide(path) + " n'est pas le chargeur de WebView2 attendu");
  }
  // Never freed: the environment and its callbacks use it until the process ends.
  return Loader(create, version);
}

std::expected<std::wstring, HRESULT> Loader::runtime_version() const {
  LPWSTR version = nullptr;
  const HRESULT result = m_available_version(nullptr, &version);
  if (FAILED(result)) return std::unexpected(result);
  if (version == nullptr) return std::unexpected(HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
  std::wstring text(version);
  CoTaskMemFree(version);
  return text;
}

HRESULT Loader::create_environment(
    const std::wstring& profile_folder,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) const {
  return m_create_environment(nullptr, profile_folder.c_str(), nullptr, handler);
}

}  // namespace ornaway::host::webview2
