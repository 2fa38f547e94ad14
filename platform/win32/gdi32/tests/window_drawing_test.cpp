// Drawing through window DCs: the DC finds its window's pixels through the surface provider (here
// a test surface standing in for every top-level window's), lands at the window's place in it, and
// keeps to what of the window shows: WS_CLIPCHILDREN's children stay untouched, and so does what
// the program's clip region leaves out.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/win32/gdi32/blits.h"
#include "platform/win32/gdi32/gdi_objects.h"
#include "platform/win32/gdi32/regions.h"
#include "platform/win32/gdi32/shapes.h"
#include "platform/base/winerror.h"
#include "platform/win32/kernel32/last_error.h"
#include "platform/win32/kernel32/synchronization.h"
#include "platform/win32/user32/gui_resources.h"
#include "platform/win32/user32/painting.h"
#include "platform/win32/user32/tests/window_test_support.h"
#include "platform/win32/user32/window_dc.h"
#include "platform/win32/user32/window_geometry.h"
#include "platform/win32/user32/window_tree.h"

namespace {

namespace gdi32 = platform::win32::gdi32;

constexpr LONG kSize = 40;
std::vector<DWORD> g_pixels(kSize * kSize, 0);

// Every top-level window draws on the one test surface, its top-left corner at the surface's.
bool TestSurface(HWND window, gdi32::DcOrigin origin, gdi32::SurfaceView* view) {
  if (window == nullptr) return false;
  view->surface = gdi32::PixelSurface{reinterpret_cast<BYTE*>(g_pixels.data()), kSize, kSize, kSize * 4, 32};
  RECT root{};
  GetWindowRect(GetAncestor(window, GA_ROOT), &root);
  POINT corner{0, 0};
  if (origin == gdi32::DcOrigin::Client) {
    ClientToScreen(window, &corner);
  } else {
    RECT own{};
    GetWindowRect(window, &own);
    corner = POINT{own.left, own.top};
  }
  view->offset = POINT{corner.x - root.left, corner.y - root.top};
  return true;
}

// Every fourth pixel of each fourth row as text: '#' drawn white, '.' not.
std::string Coarse() {
  std::string text;
  for (LONG y = 0; y < kSize; y += 4) {
    for (LONG x = 0; x < kSize; x += 4) text += (g_pixels[static_cast<size_t>(y * kSize + x)] & 0xFFFFFF) == 0xFFFFFF ? '#' : '.';
    text += '\n';
  }
  return text;
}

struct WindowDrawing : ::testing::Test {
  WindowDrawing() {
    std::fill(g_pixels.begin(), g_pixels.end(), 0);
    gdi32::SetWindowSurfaceProvider(TestSurface);
    parent = user32_test::MakeWindow(&ignore, u"", nullptr, WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN);
    SetWindowPos(parent, nullptr, 100, 100, kSize, kSize, SWP_NOZORDER | SWP_NOACTIVATE);
    child = user32_test::MakeWindow(&ignore, u"", parent, WS_CHILD | WS_VISIBLE);
    SetWindowPos(child, nullptr, 8, 8, 16, 8, SWP_NOZORDER | SWP_NOACTIVATE);
  }
  ~WindowDrawing() override {
    DestroyWindow(parent);
    gdi32::SetWindowSurfaceProvider(nullptr);
  }
  user32_test::Handler ignore;
  HWND parent = nullptr;
  HWND child = nullptr;
};

TEST_F(WindowDrawing, TheParentsDcLeavesItsChildrenAndTheClipRegionOut) {
  HDC dc = GetDC(parent);
  HRGN left = CreateRectRgn(0, 0, 32, kSize);
  SelectClipRgn(dc, left);
  EXPECT_TRUE(PatBlt(dc, 0, 0, kSize, kSize, WHITENESS));
  EXPECT_EQ(Coarse(),
            "########..\n"
            "########..\n"
            "##....##..\n"
            "##....##..\n"
            "########..\n"
            "########..\n"
            "########..\n"
            "########..\n"
            "########..\n"
            "########..\n");
  ReleaseDC(parent, dc);
  DeleteObject(left);
}

TEST_F(WindowDrawing, AChildsDcDrawsAtItsPlaceInTheTopLevelSurface) {
  HDC dc = GetDC(child);
  RECT all{0, 0, 100, 100};
  HBRUSH white = CreateSolidBrush(RGB(255, 255, 255));
  EXPECT_EQ(FillRect(dc, &all, white), 1);
  std::vector<gdi32::FillRecord> fills = gdi32::TakeRecordedFills();
  ASSERT_FALSE(fills.empty());
  EXPECT_EQ(fills.back().rect.right, 16) << "the fill is still recorded";
  EXPECT_EQ(Coarse(),
            "..........\n"
            "..........\n"
            "..####....\n"
            "..####....\n"
            "..........\n"
            "..........\n"
            "..........\n"
            "..........\n"
            "..........\n"
            "..........\n");
  EXPECT_EQ(GetPixel(dc, 0, 0), RGB(255, 255, 255));
  EXPECT_EQ(GetPixel(dc, 16, 0), CLR_INVALID) << "outside the child";
  ReleaseDC(child, dc);
  DeleteObject(white);
}

TEST(GuiResources, CountsTheCallingProcesssGdiObjects) {
  DWORD before = GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS);
  HDC dc = CreateCompatibleDC(nullptr);
  EXPECT_EQ(GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS), before + 1);
  DeleteDC(dc);
  EXPECT_EQ(GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS), before);
  EXPECT_EQ(GetGuiResources(GetCurrentProcess(), GR_USEROBJECTS), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_SUPPORTED));
}

}  // namespace
