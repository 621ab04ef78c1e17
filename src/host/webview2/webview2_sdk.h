#pragma once

// The WebView2 SDK's header (NuGet's Microsoft.Web.WebView2, cmake/webview2.cmake), as it is.

#include "host/webview2/win32.h"
// WebView2.h after windows.h: it needs its types.
#include <WebView2.h>
