/*
 * Creates a top-level window and turns its messages into the callbacks of WindowEvents. Messages
 * enter through procedure, which finds the object in the window's user data and passes them to
 * handle_message. The two sides are tied at WM_NCCREATE and parted at WM_DESTROY, which also posts
 * the quit message that ends run_message_loop. Outside that span m_window is null, and the methods
 * that may run then test it. Sizes are kept in logical pixels and converted at the window's
 * current DPI when they are needed.
 */
#include "host/webview2/main_window.h"

#include <cstring>
#include <vector>

#include "base/utf16.h"
#include "host/webview2/system_text.h"
// dwmapi.h after windows.h: it needs its types.
#include <dwmapi.h>

namespace ornaway::host::webview2 {

namespace {

// The executable's icon group (icons/ornaway.rc.in).
constexpr WORD program_icon = 32512;
// Values from WM_APP up are the program's own, so this one meets no system message.
constexpr UINT wake_message = WM_APP + 1;
constexpr int logical_dpi = 96;
// DWMWA_USE_IMMERSIVE_DARK_MODE of Windows 10 20H1 and later, which mingw-w64 10's dwmapi.h
// does not name yet; drop when it does.
constexpr DWORD immersive_dark_mode = 20;
constexpr DWORD window_style = WS_OVERLAPPEDWINDOW;

// `light` starts at 1 and the status is tested too, so a missing or unreadable value counts as
// light.
bool system_prefers_dark() {
  DWORD light = 1;
  DWORD size = sizeof light;
  const LSTATUS status = RegGetValueW(
      HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
      L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &light, &size);
  return status == ERROR_SUCCESS && light == 0;
}

// The frame follows the system's setting for programs; the page follows it through the
// webview's prefers-color-scheme. Systems without the attribute keep their frame.
void follow_system_theme(HWND window) {
  const BOOL dark = system_prefers_dark() ? TRUE : FALSE;
  DwmSetWindowAttribute(window, immersive_dark_mode, &dark, sizeof dark);
}

// The window's small icon from RGBA pixels, row by row.
HICON icon_from_rgba(std::span<const std::uint8_t> rgba, int side) {
  // A side of 16 needs exactly 16 * 16 * 4 = 1024 bytes. Without an icon the class is registered
  // all the same, and Windows takes the small icon from hIcon.
  if (side <= 0 || rgba.size() != static_cast<std::size_t>(side) * side * 4) return nullptr;
  BITMAPV5HEADER header{};
  header.bV5Size = sizeof header;
  header.bV5Width = side;
  header.bV5Height = -side;  // top-down rows
  header.bV5Planes = 1;
  header.bV5BitCount = 32;
  header.bV5Compression = BI_BITFIELDS;
  // These masks read each pixel as a little-endian 32-bit value, so its bytes lie in memory as
  // blue, green, red, alpha.
  header.bV5RedMask = 0x00FF0000;
  header.bV5GreenMask = 0x0000FF00;
  header.bV5BlueMask = 0x000000FF;
  header.bV5AlphaMask = 0xFF000000;
  void* bits = nullptr;
  HDC screen = GetDC(nullptr);
  // The bitmap owns the memory behind `bits`. Rows of 32-bit pixels need no padding, so one
  // running index covers the whole image.
  HBITMAP color = CreateDIBSection(screen, reinterpret_cast<BITMAPINFO*>(&header), DIB_RGB_COLORS,
                                   &bits, nullptr, 0);
  ReleaseDC(nullptr, screen);
  if (color == nullptr) return nullptr;
  auto* pixels = static_cast<std::uint8_t*>(bits);
  // Swaps red and blue: 10, 20, 30, 255 becomes 30, 20, 10, 255.
  for (std::size_t i = 0; i < rgba.size(); i += 4) {
    pixels[i + 0] = rgba[i + 2];
    pixels[i + 1] = rgba[i + 1];
    pixels[i + 2] = rgba[i + 0];
    pixels[i + 3] = rgba[i + 3];
  }
  // The alpha channel decides; the monochrome mask, rows padded to 16 bits, is all clear.
  const std::vector<std::uint8_t> clear(static_cast<std::size_t>((side + 15) / 16 * 2) * side, 0);
  // With a side of 20 a row takes (20 + 15) / 16 * 2 = 4 bytes, 80 for the mask.
  HBITMAP mask = CreateBitmap(side, side, 1, 1, clear.data());
  ICONINFO info{TRUE, 0, 0, mask, color};
  HICON icon = CreateIconIndirect(&info);
  // CreateIconIndirect copies both bitmaps, so they are deleted whether or not it made an icon.
  DeleteObject(mask);
  DeleteObject(color);
  return icon;
}

}  // namespace

MainWindow::MainWindow(const WindowSettings& settings, UINT present_message, WindowEvents events)
    : m_inner_size{settings.inner_size.width, settings.inner_size.height},
      m_minimum_size{settings.minimum_size.width, settings.minimum_size.height},
      m_present_message(present_message),
      m_events(std::move(events)) {}

// DestroyWindow runs WM_DESTROY through procedure before it returns, while the members still
// exist. It works only on the thread that created the window.
MainWindow::~MainWindow() { destroy(); }

std::expected<std::unique_ptr<MainWindow>, std::string> MainWindow::create(
    const WindowSettings& settings, std::wstring_view class_name, UINT present_message,
    WindowEvents events) {
  HINSTANCE instance = GetModuleHandleW(nullptr);
  // A string_view need not end in a null character, which the class name must.
  const std::wstring name(class_name);
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof window_class;
  window_class.style = CS_HREDRAW | CS_VREDRAW;
  window_class.lpfnWndProc = &MainWindow::procedure;
  window_class.hInstance = instance;
  window_class.hIcon = static_cast<HICON>(
      LoadImageW(instance, MAKEINTRESOURCEW(program_icon), IMAGE_ICON, 0, 0, LR_DEFAULTSIZE));
  window_class.hIconSm = icon_from_rgba(settings.icon_rgba, settings.icon_side);
  window_class.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
  window_class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  window_class.lpszClassName = name.c_str();
  // Fails as well when the class name is already registered, so a second create with the same name
  // returns an error.
  if (RegisterClassExW(&window_class) == 0) {
    return std::unexpected("la classe de fenêtre n'a pu être enregistrée : " +
                           hresult_text(HRESULT_FROM_WIN32(GetLastError())));
  }

  // The object comes first because CreateWindowExW already sends messages that carry its address.
  // It lives on the heap so that this address stays good after the return.
  std::unique_ptr<MainWindow> window(new MainWindow(settings, present_message, std::move(events)));
  const std::wstring title = wide_from_utf8(settings.title);
  HWND handle =
      CreateWindowExW(0, name.c_str(), title.c_str(), window_style, CW_USEDEFAULT, CW_USEDEFAULT,
                      CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, instance, window.get());
  if (handle == nullptr) {
    return std::unexpected("la fenêtre n'a pu être créée : " +
                           hresult_text(HRESULT_FROM_WIN32(GetLastError())));
  }
  // The size is known only now, at the scale of the monitor that the system chose.
  const SIZE outer = window->outer_size(window->m_inner_size);
  // The style lacks WS_VISIBLE, so the window takes its size before it is shown. The change sends
  // WM_SIZE: events.resized can run before create has returned the window.
  SetWindowPos(handle, nullptr, 0, 0, outer.cx, outer.cy,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  follow_system_theme(handle);
  ShowWindow(handle, SW_SHOWNORMAL);
  UpdateWindow(handle);
  SetForegroundWindow(handle);
  return window;
}

// Gives the whole window's size for a logical client size. At 144 DPI, 800 by 600 becomes 1200 by
// 900, and the frame at that DPI is added on top.
SIZE MainWindow::outer_size(SIZE logical_client) const {
  HWND window = m_window.load();
  const UINT dpi = window != nullptr ? GetDpiForWindow(window) : logical_dpi;
  RECT frame{0, 0, MulDiv(logical_client.cx, static_cast<int>(dpi), logical_dpi),
             MulDiv(logical_client.cy, static_cast<int>(dpi), logical_dpi)};
  AdjustWindowRectExForDpi(&frame, window_style, FALSE, 0, dpi);
  return {frame.right - frame.left, frame.bottom - frame.top};
}

RECT MainWindow::client_area() const {
  RECT area{};
  if (HWND window = m_window.load()) GetClientRect(window, &area);
  return area;
}

// Posting returns at once, so the caller never waits for the UI thread. After WM_DESTROY the call
// does nothing.
void MainWindow::wake() const {
  if (HWND window = m_window.load()) PostMessageW(window, wake_message, 0, 0);
}

void MainWindow::destroy() {
  if (HWND window = m_window.load()) DestroyWindow(window);
}

LRESULT CALLBACK MainWindow::procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  // Carries the pointer given to CreateWindowExW. Messages that come earlier, such as the first
  // WM_GETMINMAXINFO, find no object and get the default handling.
  if (message == WM_NCCREATE) {
    auto* self = static_cast<MainWindow*>(reinterpret_cast<CREATESTRUCTW*>(lparam)->lpCreateParams);
    self->m_window = window;
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
  }
  auto* self = reinterpret_cast<MainWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (self == nullptr) return DefWindowProcW(window, message, wparam, lparam);
  try {
    return self->handle_message(message, wparam, lparam);
  } catch (...) {
    // Nothing may unwind through the system's frames.
    return DefWindowProcW(window, message, wparam, lparam);
  }
}

LRESULT MainWindow::handle_message(UINT message, WPARAM wparam, LPARAM lparam) {
  HWND window = m_window;
  // Compared ahead of the switch because the value is known only at run time. Zero means no such
  // message; without the second test it would match WM_NULL.
  if (message == m_present_message && m_present_message != 0) {
    if (IsIconic(window)) ShowWindow(window, SW_RESTORE);
    SetForegroundWindow(window);
    return 0;
  }
  switch (message) {
    // The limit applies to the whole window, so the minimum client size is converted with its
    // frame, at the DPI of the moment.
    case WM_GETMINMAXINFO: {
      const SIZE minimum = outer_size(m_minimum_size);
      auto* limits = reinterpret_cast<MINMAXINFO*>(lparam);
      limits->ptMinTrackSize = {minimum.cx, minimum.cy};
      return 0;
    }
    // The system proposes a rectangle that keeps the window's apparent size at the new scale; the
    // resulting WM_SIZE then reaches events.resized.
    case WM_DPICHANGED: {
      const auto* suggested = reinterpret_cast<const RECT*>(lparam);
      SetWindowPos(window, nullptr, suggested->left, suggested->top,
                   suggested->right - suggested->left, suggested->bottom - suggested->top,
                   SWP_NOZORDER | SWP_NOACTIVATE);
      return 0;
    }
    case WM_SIZE:
      if (m_events.resized) m_events.resized();
      return 0;
    // WM_MOVING comes repeatedly during a drag, so the listener follows it live. Both go on to the
    // default handling.
    case WM_MOVE:
    case WM_MOVING:
      if (m_events.moved) m_events.moved();
      break;
    case WM_SETTINGCHANGE:
      // `lparam` may be null, and otherwise names the changed setting.
      if (lparam != 0 &&
          std::wcscmp(reinterpret_cast<const wchar_t*>(lparam), L"ImmersiveColorSet") == 0) {
        follow_system_theme(window);
      }
      break;
    case wake_message:
      if (m_events.scripts_waiting) m_events.scripts_waiting();
      return 0;
    case WM_DESTROY:
      // Cleared first, so wake, destroy and client_area find no window from here on; the local
      // copy still serves the next call.
      m_window = nullptr;
      // Later messages, such as WM_NCDESTROY, then bypass the object, which may be in its
      // destructor.
      SetWindowLongPtrW(window, GWLP_USERDATA, 0);
      PostQuitMessage(0);
      return 0;
    default:
      break;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

void run_message_loop() {
  MSG message;
  // GetMessageW gives 0 for WM_QUIT and -1 for an error; testing for more than 0 ends the loop on
  // both.
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

}  // namespace ornaway::host::webview2
