// Icons drawn on a window: the system's icons at three sizes and a masked icon of a program over
// a window's white client area, captured as the window's surface (and saved for viewing).
#include <gtest/gtest.h>

#include <vector>

#include "platform/machine/screenshot.h"
#include "platform/win32/gdi32/gdi_objects.h"
#include "platform/win32/user32/image_loading.h"
#include "platform/win32/user32/painting.h"
#include "platform/win32/user32/system_colors.h"
#include "platform/win32/user32/tests/window_test_support.h"
#include "platform/win32/user32/window_dc.h"
#include "platform/win32/user32/window_station.h"
#include "testkit/image_compare.h"

namespace {

using platform::machine::CaptureWindow;
using platform::machine::ScreenImage;

constexpr LONG kWidth = 440;
constexpr LONG kHeight = 130;

// A 32 x 32 masked icon: a dark frame around an orange square, the corners see-through.
HICON ProgramIcon() {
  std::vector<DWORD> pixels(32 * 32);
  std::vector<BYTE> mask(32 * 32);
  for (LONG y = 0; y < 32; ++y) {
    for (LONG x = 0; x < 32; ++x) {
      bool corner = (x < 6 || x > 25) && (y < 6 || y > 25);
      bool frame = x < 4 || x > 27 || y < 4 || y > 27;
      mask[static_cast<size_t>(y * 32 + x)] = corner ? 1 : 0;
      pixels[static_cast<size_t>(y * 32 + x)] = corner ? 0 : (frame ? 0x00303030u : 0x00FF8C00u);
    }
  }
  HBITMAP color = platform::win32::user32::NewColorBitmap(32, 32, pixels.data());
  HBITMAP maskBitmap = platform::win32::user32::NewMaskBitmap(32, 32, mask.data());
  ICONINFO info{TRUE, 0, 0, maskBitmap, color};
  HICON icon = CreateIconIndirect(&info);
  DeleteObject(color);
  DeleteObject(maskBitmap);
  return icon;
}

TEST(IconWindow, SystemAndProgramIconsDrawOnAWindow) {
  platform::win32::user32::WindowStation::OfComputer().SetScreenSize(640, 480);
  user32_test::EnsureClass();
  HWND hwnd = CreateWindowExW(0, user32_test::kClass, u"", WS_POPUP | WS_VISIBLE, 10, 10, kWidth, kHeight, nullptr,
                              nullptr, nullptr, nullptr);
  ASSERT_NE(hwnd, nullptr);
  HDC dc = GetDC(hwnd);
  RECT all{0, 0, kWidth, kHeight};
  FillRect(dc, &all, GetSysColorBrush(COLOR_WINDOW));

  const LPCWSTR ids[] = {IDI_APPLICATION, IDI_ERROR, IDI_QUESTION, IDI_WARNING, IDI_INFORMATION, IDI_WINLOGO, IDI_SHIELD};
  const INT sizes[] = {16, 32, 48};
  INT y = 8;
  for (INT size : sizes) {
    INT x = 8;
    for (LPCWSTR id : ids) {
      auto icon = static_cast<HICON>(LoadImageW(nullptr, id, IMAGE_ICON, size, size, LR_SHARED));
      ASSERT_NE(icon, nullptr);
      EXPECT_TRUE(DrawIconEx(dc, x, y, icon, 0, 0, 0, nullptr, DI_NORMAL));
      x += size + 8;
    }
    y += size + 8;
  }
  HICON program = ProgramIcon();
  EXPECT_TRUE(DrawIcon(dc, kWidth - 40, 8, program));
  EXPECT_TRUE(DrawIconEx(dc, kWidth - 40, 48, program, 16, 16, 0, nullptr, DI_NORMAL));
  EXPECT_TRUE(DestroyIcon(program));
  ReleaseDC(hwnd, dc);

  ScreenImage image;
  ASSERT_TRUE(CaptureWindow(hwnd, &image));
  tdlink::testing::SaveForViewing(image, "icons.png");
  // The 32-pixel error icon (second of the second row): red disc, white cross, white corners.
  INT errorX = 8 + 32 + 8;
  INT errorY = 8 + 16 + 8;
  EXPECT_EQ(image.At(errorX + 16, errorY + 4), 0x00E81123u);
  EXPECT_EQ(image.At(errorX + 16, errorY + 16), 0x00FFFFFFu);
  EXPECT_EQ(image.At(errorX, errorY), 0x00FFFFFFu);
  // The program's icon: its see-through corner shows the window, its middle is orange.
  EXPECT_EQ(image.At(kWidth - 40, 8), 0x00FFFFFFu);
  EXPECT_EQ(image.At(kWidth - 40 + 16, 8 + 16), 0x00FF8C00u);
  EXPECT_EQ(image.At(kWidth - 40 + 8, 48 + 8), 0x00FF8C00u);
  DestroyWindow(hwnd);
}

}  // namespace
