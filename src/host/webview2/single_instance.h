#pragma once

#include <string_view>

#include "host/webview2/win32.h"
#include "host/window_host.h"

namespace ornaway::host::webview2 {

/// The message that another start of the program posts to the running window, which then
/// comes to the front.
UINT present_message(std::wstring_view application_id);

/// Makes this process the one instance of `application_id` in the user's session (a mutex in
/// the session's `Local\` namespace, held until the process ends). When another process already
/// holds it, hands it the foreground and asks its window, of class `window_class`, to come
/// forward, waiting up to 5 s for that window while the other process starts.
Instance claim_single_instance(std::wstring_view application_id, std::wstring_view window_class);

}  // namespace ornaway::host::webview2
