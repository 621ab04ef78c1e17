#pragma once

namespace ornaway::host::webview2 {

/// Tells the player that the WebView2 runtime is missing, with a link to its download page,
/// and waits until the dialog is closed.
void show_missing_runtime_dialog();

}  // namespace ornaway::host::webview2
