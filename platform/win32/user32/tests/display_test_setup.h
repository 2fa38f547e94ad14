// The computer of the display tests: one adapter with a 1920x1080 primary and a 1280x1024
// monitor to its right (target ids 0x100 and 0x101), and windows painted in one colour.
#pragma once

#include <gtest/gtest.h>

#include <mutex>

#include "platform/kernel/rtl_version_control.h"
#include "platform/win32/gdi32/device_context.h"
#include "platform/win32/kernel32/system_information_control.h"
#include "platform/win32/user32/display_setup.h"
#include "platform/win32/user32/tests/window_test_support.h"
#include "platform/win32/user32/window_dc.h"

namespace display_test {

constexpr ULONG kFirst = 0x100;
constexpr ULONG kSecond = 0x101;

inline platform::win32::user32::DisplaySetup TwoMonitors() {
  using namespace platform::win32::user32;
  DisplaySetup setup;
  setup.adapters.push_back(DisplayAdapterSetup{u"Test Adapter", 0x1234, 0x5678});
  MonitorSetup left;
  left.native = DisplayMode{1920, 1080, 32, 60};
  left.modes = {left.native, DisplayMode{1280, 1024, 32, 60}, DisplayMode{1024, 768, 32, 60}};
  left.primary = true;
  MonitorSetup right;
  right.native = DisplayMode{1280, 1024, 32, 60};
  right.modes = {right.native, DisplayMode{1024, 768, 32, 60}};
  right.position = POINT{1920, 0};
  setup.monitors = {left, right};
  return setup;
}

// The computer is a Windows XP one (the 32-bit workstation) while this lives: no display
// configuration, duplicates as mirror devices.
struct OlderWindowsComputer {
  OlderWindowsComputer() {
    platform::win32::ComputerIdentity xp;
    xp.windowsMajor = 5;
    xp.windowsMinor = 1;
    xp.x64 = false;
    platform::win32::SetComputerIdentity(xp);
    platform::kernel::SetWindowsVersion(5, 1);
  }
  ~OlderWindowsComputer() {
    platform::win32::SetComputerIdentity(platform::win32::ComputerIdentity{});
    platform::kernel::SetWindowsVersion(6, 1);
  }
  OlderWindowsComputer(const OlderWindowsComputer&) = delete;
  OlderWindowsComputer& operator=(const OlderWindowsComputer&) = delete;
};

// A popup of the test's thread painted in one colour through its window DC.
struct PaintedWindow {
  HWND hwnd = nullptr;
  PaintedWindow(RECT at, DWORD argb) {
    user32_test::EnsureClass();
    hwnd = CreateWindowExW(0, user32_test::kClass, u"", WS_POPUP | WS_VISIBLE, at.left, at.top, at.right - at.left,
                           at.bottom - at.top, nullptr, nullptr, nullptr, nullptr);
    Paint(RECT{0, 0, at.right - at.left, at.bottom - at.top}, argb);
  }
  void Paint(RECT part, DWORD argb) {
    HDC dc = GetWindowDC(hwnd);
    auto object = platform::win32::gdi32::GdiObjectTable::OfProcess().Find<platform::win32::gdi32::DeviceContext>(dc, OBJ_DC);
    platform::win32::gdi32::SurfaceView view;
    {
      std::lock_guard<std::mutex> drawing(platform::win32::gdi32::GdiObjectTable::OfProcess().ContentLock());
      ASSERT_TRUE(object != nullptr && platform::win32::gdi32::SurfaceOfDC(*object, &view));
    }
    for (LONG y = part.top; y < part.bottom; ++y) {
      for (LONG x = part.left; x < part.right; ++x) view.surface.Write(x + view.offset.x, y + view.offset.y, argb);
    }
    ReleaseDC(hwnd, dc);
  }
  ~PaintedWindow() { DestroyWindow(hwnd); }
};

}  // namespace display_test
