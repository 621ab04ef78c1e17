#pragma once

#include <string>

#include "host/webview2/win32.h"

namespace ornaway::host::webview2 {

/// An HRESULT as the system's message for it, followed by " (os error N)" for a Win32 code and
/// " (HRESULT 0x…)" otherwise.
std::string hresult_text(HRESULT result);

}  // namespace ornaway::host::webview2
