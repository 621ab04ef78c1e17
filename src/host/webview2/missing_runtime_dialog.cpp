/*
 * Shows a modal error dialog whose text holds a link, and opens that link through the shell when
 * it is clicked.
 */
#include "host/webview2/missing_runtime_dialog.h"

#include <string>

#include "host/webview2/win32.h"
// commctrl.h and shellapi.h after windows.h: they need its types.
#include <commctrl.h>
#include <shellapi.h>

namespace ornaway::host::webview2 {

namespace {

// Used twice in the text, as the link's target and as its visible words.
constexpr wchar_t download_page[] = L"https://developer.microsoft.com/microsoft-edge/webview2/";

// For a clicked link, `link` points to its target. S_OK leaves the other notifications to their
// usual course, so the OK button closes the dialog.
HRESULT CALLBACK follow_links(HWND, UINT notification, WPARAM, LPARAM link, LONG_PTR) {
  if (notification == TDN_HYPERLINK_CLICKED) {
    ShellExecuteW(nullptr, L"open", reinterpret_cast<const wchar_t*>(link), nullptr, nullptr,
                  SW_SHOWNORMAL);
  }
  return S_OK;
}

}  // namespace

void show_missing_runtime_dialog() {
  // The task dialog comes with Common Controls 6, which the program's manifest asks for.
  const std::wstring text =
      std::wstring(L"Could not find the WebView2 Runtime. Please install it from <a href=\"") +
      download_page + L"\">" + download_page +
      L"</a> and start the program again. You may have it installed on another user account, "
      L"but it is not available for this one.";
  TASKDIALOGCONFIG config{};
  config.cbSize = sizeof config;
  // Without the first flag the link would show as raw text; the second lets Escape and the close
  // box end the dialog.
  config.dwFlags = TDF_ENABLE_HYPERLINKS | TDF_ALLOW_DIALOG_CANCELLATION;
  config.dwCommonButtons = TDCBF_OK_BUTTON;
  config.pszWindowTitle = L"Error";
  config.pszMainIcon = TD_ERROR_ICON;
  config.pszContent = text.c_str();
  config.pfCallback = &follow_links;
  TaskDialogIndirect(&config, nullptr, nullptr, nullptr);
}

}  // namespace ornaway::host::webview2
