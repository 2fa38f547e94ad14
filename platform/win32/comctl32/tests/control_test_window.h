// A parent for the controls under test: a visible popup of the test's thread whose procedure is a
// test's lambda, painted at once and captured as the screen would show it.
#pragma once

#include <gtest/gtest.h>

#include "platform/machine/screenshot.h"
#include "platform/win32/gdi32/gdi_types.h"
#include "platform/win32/user32/painting.h"
#include "platform/win32/user32/tests/window_test_support.h"
#include "platform/win32/user32/window.h"
#include "platform/win32/user32/window_geometry.h"

namespace comctl32_test {

class TestParent {
 public:
  explicit TestParent(RECT at, user32_test::Handler handler = nullptr) : handler_(std::move(handler)) {
    user32_test::EnsureClass(u"ComctlTestParent");
    hwnd_ = CreateWindowExW(0, u"ComctlTestParent", u"Controls", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, at.left,
                            at.top, at.right - at.left, at.bottom - at.top, nullptr, nullptr, nullptr, &handler_);
  }
  ~TestParent() { DestroyWindow(hwnd_); }
  TestParent(const TestParent&) = delete;
  TestParent& operator=(const TestParent&) = delete;

  HWND Hwnd() const { return hwnd_; }
  void SetHandler(user32_test::Handler handler) { handler_ = std::move(handler); }

  // A child control of `className` at `at` (client coordinates).
  HWND Child(const WCHAR* className, DWORD style, RECT at, LONG id = 1) const {
    return CreateWindowExW(0, className, u"", WS_CHILD | WS_VISIBLE | style, at.left, at.top, at.right - at.left,
                           at.bottom - at.top, hwnd_, reinterpret_cast<HMENU>(static_cast<LONG_PTR>(id)), nullptr,
                           nullptr);
  }

  // Paints the window and its children now, and what its surface then holds.
  platform::machine::ScreenImage Painted() const {
    UpdateWindow(hwnd_);
    platform::machine::ScreenImage image;
    EXPECT_TRUE(platform::machine::CaptureWindow(hwnd_, &image));
    return image;
  }

 private:
  user32_test::Handler handler_;
  HWND hwnd_ = nullptr;
};

// A COLORREF as a captured pixel (0x00RRGGBB).
inline uint32_t PixelOf(COLORREF color) {
  return (color & 0xFFu) << 16 | (color & 0xFF00u) | (color >> 16 & 0xFFu);
}

// A control's rectangle in its parent's client coordinates.
inline RECT PlaceInParent(HWND control) {
  RECT r{};
  GetWindowRect(control, &r);
  MapWindowPoints(nullptr, GetParent(control), reinterpret_cast<POINT*>(&r), 2);
  return r;
}

}  // namespace comctl32_test
