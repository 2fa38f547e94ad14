// Window surfaces and the compositor in the kernel's own process: where a window DC's pixels land
// in its top-level window's surface, what a resize keeps, the screen DC, layered windows blended
// over others (against a reference computed here), the layered calls' rules, and the pointer.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <thread>

#include "platform/machine/screenshot.h"
#include "platform/win32/gdi32/bitmap_objects.h"
#include "platform/win32/gdi32/device_context.h"
#include "platform/win32/gdi32/gdi_objects.h"
#include "platform/win32/user32/compositor.h"
#include "platform/win32/user32/cursors.h"
#include "platform/win32/user32/input_injection.h"
#include "platform/win32/user32/keyboard_input.h"
#include "platform/win32/user32/layered_window.h"
#include "platform/win32/user32/mouse_input.h"
#include "platform/win32/user32/tests/window_test_support.h"
#include "platform/win32/user32/window_dc.h"
#include "platform/win32/user32/window_messages.h"
#include "platform/win32/user32/window_position.h"
#include "platform/win32/user32/window_station.h"
#include "testkit/image_compare.h"

namespace {

namespace gdi32 = platform::win32::gdi32;
using platform::machine::CaptureScreen;
using platform::machine::CaptureWindow;
using platform::machine::ScreenImage;
using tdlink::testing::ImagesMatch;
using tdlink::testing::SaveForViewing;

constexpr LONG kScreenWidth = 320;
constexpr LONG kScreenHeight = 240;

// A popup window of the test's thread at `at`, shown unless told not to, destroyed at the end.
struct TestWindow {
  HWND hwnd = nullptr;
  TestWindow(RECT at, DWORD exStyle = 0, bool shown = true, HWND parent = nullptr) {
    user32_test::EnsureClass();
    DWORD style = parent != nullptr ? WS_CHILD | WS_VISIBLE : WS_POPUP | (shown ? WS_VISIBLE : 0);
    hwnd = CreateWindowExW(exStyle, user32_test::kClass, u"", style, at.left, at.top, at.right - at.left,
                           at.bottom - at.top, parent, nullptr, nullptr, nullptr);
  }
  ~TestWindow() { DestroyWindow(hwnd); }
};

// What a DC of the window draws on, as gdi32's drawing sees it.
bool ViewOf(HDC dc, gdi32::SurfaceView* view) {
  auto object = gdi32::GdiObjectTable::OfProcess().Find<gdi32::DeviceContext>(dc, OBJ_DC);
  if (object == nullptr) return false;
  std::lock_guard<std::mutex> drawing(gdi32::GdiObjectTable::OfProcess().ContentLock());
  return gdi32::SurfaceOfDC(*object, view);
}

// Paints `argb(x, y)` (window coordinates) over the whole window through its window DC.
template <class Color>
void PaintWindow(HWND hwnd, Color argb) {
  HDC dc = GetWindowDC(hwnd);
  gdi32::SurfaceView view;
  ASSERT_TRUE(ViewOf(dc, &view));
  RECT r{};
  GetWindowRect(hwnd, &r);
  for (LONG y = 0; y < r.bottom - r.top; ++y) {
    for (LONG x = 0; x < r.right - r.left; ++x) view.surface.Write(x + view.offset.x, y + view.offset.y, argb(x, y));
  }
  ReleaseDC(hwnd, dc);
}

void PaintWindow(HWND hwnd, DWORD argb) {
  PaintWindow(hwnd, [argb](LONG, LONG) { return argb; });
}

class WindowSurfaceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::win32::user32::WindowStation::OfComputer().SetScreenSize(kScreenWidth, kScreenHeight);
    // The pointer's arrow out of the way: its tip on the last pixel.
    SetCursorPos(kScreenWidth - 1, kScreenHeight - 1);
  }

};

TEST_F(WindowSurfaceTest, AChildsDcDrawsIntoItsTopLevelWindowsSurfaceAtItsOffset) {
  TestWindow top(RECT{40, 30, 240, 180});
  TestWindow child(RECT{20, 30, 70, 70}, 0, true, top.hwnd);
  HDC dc = GetDC(child.hwnd);
  gdi32::SurfaceView view;
  ASSERT_TRUE(ViewOf(dc, &view));
  EXPECT_EQ(view.surface.width, 200);
  EXPECT_EQ(view.surface.height, 150);
  EXPECT_EQ(view.offset.x, 20);
  EXPECT_EQ(view.offset.y, 30);
  view.surface.Write(view.offset.x + 2, view.offset.y + 1, 0xFF123456u);
  ReleaseDC(child.hwnd, dc);

  ScreenImage window;
  ASSERT_TRUE(CaptureWindow(top.hwnd, &window));
  EXPECT_EQ(window.At(22, 31), 0x123456u) << "the kernel's surface is the memory the DC drew into";
  EXPECT_EQ(CaptureScreen().At(62, 61), 0x123456u) << "and the screen shows it at the window's place";
}

TEST_F(WindowSurfaceTest, AResizedWindowGetsASurfaceOfItsNewSizeKeepingWhatFits) {
  TestWindow top(RECT{0, 0, 100, 80});
  PaintWindow(top.hwnd, [](LONG x, LONG y) { return 0xFF000000u | static_cast<DWORD>(x << 8 | y); });
  SetWindowPos(top.hwnd, nullptr, 0, 0, 150, 40, SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOMOVE);

  HDC dc = GetWindowDC(top.hwnd);
  gdi32::SurfaceView view;
  ASSERT_TRUE(ViewOf(dc, &view));
  EXPECT_EQ(view.surface.width, 150);
  EXPECT_EQ(view.surface.height, 40);
  EXPECT_EQ(view.surface.Read(99, 39) & 0xFFFFFFu, static_cast<DWORD>(99 << 8 | 39));
  EXPECT_EQ(view.surface.Read(100, 0), 0u) << "the new part starts blank";
  ReleaseDC(top.hwnd, dc);
}

TEST_F(WindowSurfaceTest, TheScreenDcDrawsOnTheComposedScreen) {
  TestWindow top(RECT{10, 20, 60, 50});
  PaintWindow(top.hwnd, 0xFF80FF00u);
  HDC screen = GetDC(nullptr);
  gdi32::SurfaceView view;
  ASSERT_TRUE(ViewOf(screen, &view));
  EXPECT_EQ(view.surface.width, kScreenWidth);
  EXPECT_EQ(view.surface.height, kScreenHeight);
  EXPECT_EQ(view.surface.Read(10, 20) & 0xFFFFFFu, 0x80FF00u);
  EXPECT_EQ(view.surface.Read(9, 20) & 0xFFFFFFu, platform::win32::user32::kDesktopBackground);
  ReleaseDC(nullptr, screen);
}

// A viewer in another process reads the screen's surface while the screen is composed again for
// another: each frame goes into that surface whole, so the reader never sees the background laid
// before the windows over it.
TEST_F(WindowSurfaceTest, TheScreenSurfaceReadWhileItIsComposedAgainShowsTheWindowsWhole) {
  constexpr int kComposes = 2000;
  constexpr DWORD kGreen = 0x30C050u;
  TestWindow top(RECT{40, 30, 140, 110});
  PaintWindow(top.hwnd, 0xFF000000u | kGreen);
  platform::win32::user32::WindowStation& station = platform::win32::user32::WindowStation::OfComputer();
  ULONGLONG generation = 0;
  const std::shared_ptr<platform::win32::user32::SharedSurface> screen = station.ComposeScreen(&generation);
  ASSERT_NE(screen, nullptr);
  std::atomic<bool> composing{true};
  std::thread composer([&] {
    for (int i = 0; i < kComposes; ++i) station.ComposeScreen(&generation);
    composing = false;
  });
  size_t reads = 0, torn = 0;
  while (composing) {
    ++reads;
    if ((screen->Pixels().Read(90, 70) & 0xFFFFFFu) != kGreen) ++torn;
  }
  composer.join();
  EXPECT_EQ(torn, 0u) << "of " << reads << " reads during " << kComposes << " composes";
}

// ---- layered windows against a reference computed here ----

struct Rgb {
  double r, g, b;
};

Rgb RgbOf(DWORD pixel) { return Rgb{double(pixel >> 16 & 0xFF), double(pixel >> 8 & 0xFF), double(pixel & 0xFF)}; }
DWORD PixelOf(Rgb c) {
  auto channel = [](double v) { return static_cast<DWORD>(std::lround(std::clamp(v, 0.0, 255.0))); };
  return channel(c.r) << 16 | channel(c.g) << 8 | channel(c.b);
}
bool Inside(RECT r, LONG x, LONG y) { return x >= r.left && x < r.right && y >= r.top && y < r.bottom; }

TEST_F(WindowSurfaceTest, TwoOverlappingLayeredWindowsBlendOverAnOpaqueOne) {
  const RECT opaqueAt{20, 20, 180, 140};
  const RECT keyedAt{100, 60, 220, 160};
  const RECT pictureAt{150, 100, 230, 180};
  const DWORD opaqueColor = 0xFF3060C0u;
  const COLORREF key = RGB(255, 0, 255);
  const BYTE keyedAlpha = 128;
  const BYTE pictureAlpha = 200;
  // The keyed window: its left half in the key colour, its right half green.
  auto keyedPixel = [](LONG x, LONG) { return x < 60 ? 0xFFFF00FFu : 0xFF20C040u; };
  // The picture: premultiplied, alpha rising to the right, red and half as much blue.
  auto picturePixel = [](LONG x, LONG) {
    const DWORD a = static_cast<DWORD>(x * 3);
    return a << 24 | a << 16 | (a / 2);
  };

  TestWindow opaque(opaqueAt);
  PaintWindow(opaque.hwnd, opaqueColor);
  TestWindow keyed(keyedAt, WS_EX_LAYERED);
  PaintWindow(keyed.hwnd, keyedPixel);
  ASSERT_TRUE(SetLayeredWindowAttributes(keyed.hwnd, key, keyedAlpha, LWA_ALPHA | LWA_COLORKEY));
  // The picture comes from a hidden window's DC, painted first.
  TestWindow source(RECT{0, 0, 80, 80}, 0, false);
  PaintWindow(source.hwnd, picturePixel);
  TestWindow picture(RECT{0, 0, 10, 10}, WS_EX_LAYERED);
  HDC sourceDc = GetWindowDC(source.hwnd);
  POINT position{pictureAt.left, pictureAt.top};
  SIZE size{80, 80};
  POINT from{0, 0};
  BLENDFUNCTION blend{AC_SRC_OVER, 0, pictureAlpha, AC_SRC_ALPHA};
  ASSERT_TRUE(UpdateLayeredWindow(picture.hwnd, nullptr, &position, &size, sourceDc, &from, 0, &blend, ULW_ALPHA));
  ReleaseDC(source.hwnd, sourceDc);

  ScreenImage expected(kScreenWidth, kScreenHeight, platform::win32::user32::kDesktopBackground);
  for (LONG y = 0; y < kScreenHeight; ++y) {
    for (LONG x = 0; x < kScreenWidth; ++x) {
      Rgb c = RgbOf(expected.At(x, y));
      if (Inside(opaqueAt, x, y)) c = RgbOf(opaqueColor);
      if (Inside(keyedAt, x, y) && x - keyedAt.left >= 60) {
        Rgb s = RgbOf(keyedPixel(x - keyedAt.left, 0));
        double a = keyedAlpha / 255.0;
        c = Rgb{s.r * a + c.r * (1 - a), s.g * a + c.g * (1 - a), s.b * a + c.b * (1 - a)};
      }
      if (Inside(pictureAt, x, y)) {
        DWORD p = picturePixel(x - pictureAt.left, 0);
        double k = pictureAlpha / 255.0;
        double sourceAlpha = (p >> 24) / 255.0 * k;
        Rgb s = RgbOf(p);
        c = Rgb{s.r * k + c.r * (1 - sourceAlpha), s.g * k + c.g * (1 - sourceAlpha), s.b * k + c.b * (1 - sourceAlpha)};
      }
      expected.At(x, y) = PixelOf(c);
    }
  }
  // The arrow at the last pixel: its tip is black.
  expected.At(kScreenWidth - 1, kScreenHeight - 1) = 0;

  ScreenImage screen = CaptureScreen();
  SaveForViewing(screen, "layered_windows.png");
  EXPECT_TRUE(ImagesMatch(screen, expected, 1));
}

TEST_F(WindowSurfaceTest, LayeredCallsFollowTheirRules) {
  TestWindow plain(RECT{0, 0, 40, 40});
  TestWindow layered(RECT{0, 0, 40, 40}, WS_EX_LAYERED);
  PaintWindow(layered.hwnd, 0xFFFFFFFFu);
  PaintWindow(plain.hwnd, 0xFF0000FFu);
  COLORREF key = 0;
  BYTE alpha = 0;
  DWORD flags = 0;

  EXPECT_EQ(CaptureScreen().At(5, 5), 0x0000FFu) << "a layered window shows only once blended";
  EXPECT_FALSE(SetLayeredWindowAttributes(plain.hwnd, 0, 10, LWA_ALPHA)) << "not layered";
  EXPECT_FALSE(GetLayeredWindowAttributes(layered.hwnd, &key, &alpha, &flags)) << "no attributes yet";
  EXPECT_FALSE(SetLayeredWindowAttributes(layered.hwnd, 0, 10, 0x10)) << "unknown flag";

  ASSERT_TRUE(SetLayeredWindowAttributes(layered.hwnd, RGB(1, 2, 3), 5, LWA_ALPHA));
  ASSERT_TRUE(GetLayeredWindowAttributes(layered.hwnd, &key, &alpha, &flags));
  EXPECT_EQ(key, RGB(1, 2, 3));
  EXPECT_EQ(alpha, 5);
  EXPECT_EQ(flags, LWA_ALPHA);
  EXPECT_EQ(CaptureScreen().At(5, 5), 0x0505FFu) << "white at alpha 5 over blue";

  EXPECT_FALSE(UpdateLayeredWindow(layered.hwnd, nullptr, nullptr, nullptr, nullptr, nullptr, 0, nullptr, ULW_OPAQUE))
      << "a window with attributes is not updated";
  LONG_PTR exStyle = GetWindowLongPtrW(layered.hwnd, GWL_EXSTYLE);
  SetWindowLongPtrW(layered.hwnd, GWL_EXSTYLE, exStyle & ~static_cast<LONG_PTR>(WS_EX_LAYERED));
  SetWindowLongPtrW(layered.hwnd, GWL_EXSTYLE, exStyle);
  EXPECT_TRUE(UpdateLayeredWindow(layered.hwnd, nullptr, nullptr, nullptr, nullptr, nullptr, 0, nullptr, ULW_OPAQUE))
      << "layered afresh";
  EXPECT_EQ(CaptureScreen().At(5, 5), 0xFFFFFFu);
  EXPECT_FALSE(GetLayeredWindowAttributes(layered.hwnd, &key, &alpha, &flags)) << "updated, not given attributes";

  BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, 0};
  EXPECT_FALSE(UpdateLayeredWindow(layered.hwnd, nullptr, nullptr, nullptr, nullptr, nullptr, 0, nullptr, ULW_ALPHA))
      << "ULW_ALPHA without a blend";
  SIZE size{10, 10};
  EXPECT_FALSE(UpdateLayeredWindow(layered.hwnd, nullptr, nullptr, &size, nullptr, nullptr, 0, &blend, ULW_ALPHA))
      << "a size without a source";
}

TEST_F(WindowSurfaceTest, APictureComesFromAMemoryDcAndAClickThroughWindowTakesNoMouse) {
  TestWindow below(RECT{0, 0, 100, 100});
  PaintWindow(below.hwnd, 0xFF102030u);
  TestWindow layered(RECT{10, 10, 30, 30}, WS_EX_LAYERED | WS_EX_TRANSPARENT);
  BITMAPINFO info{};
  info.bmiHeader = BITMAPINFOHEADER{sizeof(BITMAPINFOHEADER), 20, -20, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  DWORD* bits = nullptr;
  HBITMAP picture = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, reinterpret_cast<void**>(&bits), nullptr, 0);
  ASSERT_NE(picture, nullptr);
  for (int i = 0; i < 20 * 20; ++i) bits[i] = 0xFFC08040u;
  HDC memory = CreateCompatibleDC(nullptr);
  HGDIOBJ previous = SelectObject(memory, picture);
  POINT from{0, 0};
  SIZE size{20, 20};
  BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
  EXPECT_TRUE(UpdateLayeredWindow(layered.hwnd, nullptr, nullptr, &size, memory, &from, 0, &blend, ULW_ALPHA));
  SelectObject(memory, previous);
  DeleteDC(memory);
  DeleteObject(picture);
  EXPECT_EQ(CaptureScreen().At(15, 15), 0xC08040u);
  EXPECT_EQ(WindowFromPoint(POINT{15, 15}), below.hwnd);
}

TEST_F(WindowSurfaceTest, ThePointerShowsAsAnArrowAtItsPosition) {
  SetCursorPos(50, 60);
  ScreenImage screen = CaptureScreen();
  const SIZE arrow = platform::win32::user32::PointerArrowSize();
  size_t drawn = 0;
  for (LONG y = 0; y < arrow.cy; ++y) {
    for (LONG x = 0; x < arrow.cx; ++x) {
      DWORD pixel = platform::win32::user32::PointerArrowPixel(x, y);
      if (pixel == 0) continue;
      ++drawn;
      EXPECT_EQ(screen.At(50 + x, 60 + y), pixel & 0xFFFFFFu) << x << "," << y;
    }
  }
  EXPECT_GT(drawn, 20u);
  EXPECT_EQ(screen.At(49, 60), platform::win32::user32::kDesktopBackground);
}

// A hidden pointer (its thread's display count below 0) is left off the composed screen; it
// shows again only once as many ShowCursor(TRUE) calls have come as ShowCursor(FALSE) did.
TEST_F(WindowSurfaceTest, APointerHiddenByShowCursorIsNotComposed) {
  constexpr DWORD kWindowColor = 0xFF2040A0;
  TestWindow window(RECT{20, 20, 140, 140});
  PaintWindow(window.hwnd, kWindowColor);
  // A move over the window makes its thread, this one, the thread whose cursor the screen shows.
  SetCursorPos(49, 60);
  INPUT move{};
  move.type = INPUT_MOUSE;
  move.mi.dwFlags = MOUSEEVENTF_MOVE;
  move.mi.dx = 1;
  ASSERT_EQ(SendInput(1, &move, sizeof move), 1u);
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
  const SIZE arrow = platform::win32::user32::PointerArrowSize();
  // How many of the arrow's pixels the composed screen shows at the pointer.
  auto arrowPixelsShown = [&] {
    ScreenImage screen = CaptureScreen();
    size_t shown = 0;
    for (LONG y = 0; y < arrow.cy; ++y) {
      for (LONG x = 0; x < arrow.cx; ++x) {
        DWORD pixel = platform::win32::user32::PointerArrowPixel(x, y);
        if (pixel != 0 && screen.At(50 + x, 60 + y) != (kWindowColor & 0xFFFFFFu)) ++shown;
      }
    }
    return shown;
  };
  ASSERT_GT(arrowPixelsShown(), 20u);
  const struct {
    BOOL show;
    INT count;
    bool composed;
  } steps[] = {{FALSE, -1, false}, {FALSE, -2, false}, {TRUE, -1, false}, {TRUE, 0, true}, {TRUE, 1, true}};
  for (const auto& step : steps) {
    EXPECT_EQ(ShowCursor(step.show), step.count);
    EXPECT_EQ(platform::win32::user32::ShownCursor().visible, step.composed) << step.count;
    EXPECT_EQ(arrowPixelsShown() > 20u, step.composed) << step.count;
    EXPECT_EQ(arrowPixelsShown() == 0u, !step.composed) << step.count;
  }
  ShowCursor(FALSE);  // back to 0 for the tests after
}

}  // namespace
