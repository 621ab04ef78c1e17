// The launcher's Win32 window without its webview: sizes in logical pixels, the minimum the
// player cannot drag below, its title and icon, coming forward when asked, and waking the UI
// thread from another one.

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

#include "host/webview2/main_window.h"

namespace ornaway::host::webview2 {
namespace {

constexpr int side = 16;

// A pattern whose four channels all differ, so that a swapped channel shows.
std::array<std::uint8_t, side * side * 4> icon_pixels() {
  std::array<std::uint8_t, side * side * 4> pixels{};
  // With 256 pixels the index just fits one byte: pixel 37 is red 37, green 218, blue 64.
  for (int i = 0; i < side * side; ++i) {
    pixels[i * 4 + 0] = static_cast<std::uint8_t>(i);        // red
    pixels[i * 4 + 1] = static_cast<std::uint8_t>(255 - i);  // green
    pixels[i * 4 + 2] = 0x40;                                // blue
    pixels[i * 4 + 3] = 0xFF;                                // opaque
  }
  return pixels;
}

// The area inside the frame, in physical pixels, which is what the inner and minimum sizes are
// compared with.
SIZE client_size(HWND window) {
  RECT area{};
  GetClientRect(window, &area);
  return {area.right - area.left, area.bottom - area.top};
}

// 96 dots per inch is Windows' scale of 100 percent, so 920 logical pixels stay 920 there and
// become 1380 at 144.
int scaled(int logical, HWND window) {
  return MulDiv(logical, static_cast<int>(GetDpiForWindow(window)), 96);
}

// Handles what is queued for this thread and returns once nothing is left; it does not wait for
// later messages.
void pump() {
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

class MainWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the counter give each test a window class and a present message of its
    // own, even when several test programs run at once.
    m_class = L"fr.ornaway.test-window-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
              std::to_wstring(++s_count);
    m_present = RegisterWindowMessageW((m_class + L".present").c_str());
    // The callback only records which thread it ran on. When creation fails, the skip below keeps
    // the test's body from running, so the tests can use m_window without a check.
    auto created = MainWindow::create(
        {.title = "Ornaway é",
         .inner_size = {920, 660},
         .minimum_size = {720, 520},
         .icon_rgba = m_icon,
         .icon_side = side,
         .profile_name = "unused"},
        m_class, m_present, {.scripts_waiting = [this] { m_woken_on = GetCurrentThreadId(); }});
    // Wine makes windows only on a display; scripts/test-windows gives its tests one.
    if (!created) GTEST_SKIP() << created.error() << " (Wine without a display?)";
    m_window = std::move(*created);
    pump();
  }

  HWND handle() const { return m_window->handle(); }

  static inline int s_count = 0;
  std::array<std::uint8_t, side* side* 4> m_icon = icon_pixels();
  std::wstring m_class;
  UINT m_present = 0;
  std::unique_ptr<MainWindow> m_window;
  // Starts at zero, which is no thread's id, so a callback that never ran cannot pass for one on
  // the right thread.
  std::atomic<DWORD> m_woken_on = 0;
};

TEST_F(MainWindowTest, OpensVisibleAt920By660WithItsTitleAndGrowsWithoutLimit) {
  EXPECT_TRUE(IsWindowVisible(handle()));
  const SIZE inner = client_size(handle());
  EXPECT_EQ(inner.cx, scaled(920, handle()));
  EXPECT_EQ(inner.cy, scaled(660, handle()));
  wchar_t title[64] = {};
  GetWindowTextW(handle(), title, 64);
  // The title goes in as a narrow string and must come out as one UTF-16 unit for the accented
  // letter.
  EXPECT_STREQ(title, L"Ornaway \u00E9");

  RECT outer{};
  GetWindowRect(handle(), &outer);
  // The new size is that of the whole window with its frame, so the check below asks only that the
  // inside grew, not by how much.
  SetWindowPos(handle(), nullptr, 0, 0, outer.right - outer.left + 200,
               outer.bottom - outer.top + 100, SWP_NOMOVE | SWP_NOZORDER);
  pump();
  EXPECT_GT(client_size(handle()).cx, inner.cx);
  EXPECT_GT(client_size(handle()).cy, inner.cy);
}

TEST_F(MainWindowTest, CannotBeMadeSmallerThan720By520) {
  // The size asked for covers the frame as well, while the minimum holds for the inside: at 96
  // dots per inch the client area must stop at exactly 720 by 520.
  SetWindowPos(handle(), nullptr, 0, 0, 200, 150, SWP_NOMOVE | SWP_NOZORDER);
  pump();
  const SIZE inner = client_size(handle());
  EXPECT_EQ(inner.cx, scaled(720, handle()));
  EXPECT_EQ(inner.cy, scaled(520, handle()));
}

TEST_F(MainWindowTest, CarriesTheSmallIconWithItsPixelsInOrder) {
  auto* icon = reinterpret_cast<HICON>(GetClassLongPtrW(handle(), GCLP_HICONSM));
  ASSERT_NE(icon, nullptr);
  ICONINFO info{};
  // GetIconInfo hands out copies of both bitmaps, which the caller has to delete, as is done once
  // the pixels are read.
  ASSERT_TRUE(GetIconInfo(icon, &info));
  BITMAPINFO format{};
  format.bmiHeader.biSize = sizeof format.bmiHeader;
  format.bmiHeader.biWidth = side;
  // A negative height asks for the top row first, the order of m_icon; a positive one would give
  // the rows bottom up.
  format.bmiHeader.biHeight = -side;
  format.bmiHeader.biPlanes = 1;
  format.bmiHeader.biBitCount = 32;
  format.bmiHeader.biCompression = BI_RGB;
  std::array<std::uint8_t, side * side * 4> bgra{};
  HDC screen = GetDC(nullptr);
  const int rows = GetDIBits(screen, info.hbmColor, 0, side, bgra.data(), &format, DIB_RGB_COLORS);
  ReleaseDC(nullptr, screen);
  DeleteObject(info.hbmColor);
  DeleteObject(info.hbmMask);
  ASSERT_EQ(rows, side);
  // Steps of 37 touch seven pixels, each in another row and column. Windows keeps blue first, so
  // pixel 37 reads back as 64, 218, 37.
  for (int i = 0; i < side * side; i += 37) {
    SCOPED_TRACE(i);
    EXPECT_EQ(bgra[i * 4 + 2], m_icon[i * 4 + 0]);  // red
    EXPECT_EQ(bgra[i * 4 + 1], m_icon[i * 4 + 1]);  // green
    EXPECT_EQ(bgra[i * 4 + 0], m_icon[i * 4 + 2]);  // blue
  }
}

TEST_F(MainWindowTest, ComesBackFromTheTaskbarWhenAnotherStartAsks) {
  ShowWindow(handle(), SW_MINIMIZE);
  pump();
  ASSERT_TRUE(IsIconic(handle()));
  // This is the message number the window was given at its creation, posted here in place of a
  // second start.
  PostMessageW(handle(), m_present, 0, 0);
  pump();
  EXPECT_FALSE(IsIconic(handle()));
}

TEST_F(MainWindowTest, AWakeFromAnotherThreadRunsOnTheWindowsThreadAndTheEndQuitsTheLoop) {
  // The thread is joined before any message is handled, so wake must return without waiting for
  // the window's thread. The callback then runs inside pump.
  std::thread([this] { m_window->wake(); }).join();
  pump();
  EXPECT_EQ(m_woken_on.load(), GetCurrentThreadId());

  m_window->destroy();
  EXPECT_EQ(m_window->handle(), nullptr);
  MSG message;
  // Only WM_QUIT is taken from the queue, so other messages left by the destruction do not disturb
  // the check.
  EXPECT_TRUE(PeekMessageW(&message, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
}

}  // namespace
}  // namespace ornaway::host::webview2
