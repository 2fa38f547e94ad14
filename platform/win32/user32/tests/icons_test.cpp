// Icons made from bitmaps and drawn onto a memory DC, checked pixel by pixel: the AND/XOR mask,
// per-pixel alpha, the DI_ flags, stretching, and the bitmaps GetIconInfo hands back.
#include "platform/win32/user32/icons.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/win32/gdi32/tests/memory_canvas.h"
#include "platform/win32/kernel32/synchronization.h"
#include "platform/win32/user32/cursors.h"
#include "platform/win32/user32/gui_resources.h"
#include "platform/win32/user32/painting.h"
#include "platform/win32/user32/tests/test_bitmaps.h"
#include "platform/win32/user32/window_geometry.h"

namespace {

using gdi32_test::MemoryCanvas;

constexpr DWORD kBackground = 0x00336699;
constexpr DWORD kRed = 0x00FF0000;
constexpr DWORD kWhite = 0x00FFFFFF;

using user32_test::ColorBitmap;
using user32_test::MaskBitmap;

// An icon of the bitmaps, which are deleted once it is made (the icon keeps its own pixels).
HICON IconOf(HBITMAP color, HBITMAP mask, BOOL isIcon = TRUE, DWORD hotX = 0, DWORD hotY = 0) {
  ICONINFO info{isIcon, hotX, hotY, mask, color};
  HICON icon = CreateIconIndirect(&info);
  if (color != nullptr) {
    EXPECT_TRUE(DeleteObject(color));
  }
  if (mask != nullptr) {
    EXPECT_TRUE(DeleteObject(mask));
  }
  return icon;
}

// Pixels of a 2 x 2 icon: red opaque, black see-through, white inverting, and green opaque.
HICON MaskedIcon() {
  return IconOf(ColorBitmap(2, 2, {kRed, 0, kWhite, 0x0000FF00}), MaskBitmap({".#", "#."}));
}

TEST(DrawIconEx, PutsTheMaskDownWithAndAndTheColourWithXor) {
  MemoryCanvas canvas(2, 2);
  canvas.Fill(kBackground);
  HICON icon = MaskedIcon();
  ASSERT_NE(icon, nullptr);
  EXPECT_TRUE(DrawIconEx(canvas.dc, 0, 0, icon, 0, 0, 0, nullptr, DI_NORMAL));
  EXPECT_EQ(canvas.Pixel(0, 0) & 0xFFFFFF, kRed);
  EXPECT_EQ(canvas.Pixel(1, 0) & 0xFFFFFF, kBackground);
  EXPECT_EQ(canvas.Pixel(0, 1) & 0xFFFFFF, kBackground ^ kWhite);
  EXPECT_EQ(canvas.Pixel(1, 1) & 0xFFFFFF, 0x0000FF00u);
  EXPECT_TRUE(DestroyIcon(icon));
}

TEST(DrawIconEx, MaskOrImageAloneIsCopied) {
  struct Case {
    UINT flags;
    DWORD expected[4];
  };
  const Case cases[] = {
      {DI_MASK, {0, kWhite, kWhite, 0}},
      {DI_IMAGE, {kRed, 0, kWhite, 0x0000FF00}},
  };
  HICON icon = MaskedIcon();
  for (const Case& c : cases) {
    MemoryCanvas canvas(2, 2);
    canvas.Fill(kBackground);
    EXPECT_TRUE(DrawIconEx(canvas.dc, 0, 0, icon, 0, 0, 0, nullptr, c.flags));
    for (LONG i = 0; i < 4; ++i) EXPECT_EQ(canvas.Pixel(i % 2, i / 2) & 0xFFFFFF, c.expected[i]) << c.flags << " " << i;
  }
  EXPECT_FALSE(DrawIconEx(nullptr, 0, 0, icon, 0, 0, 0, nullptr, 0));
  EXPECT_TRUE(DestroyIcon(icon));
}

TEST(DrawIconEx, BlendsAnIconWithAlphaAndIgnoresItsMask) {
  MemoryCanvas canvas(3, 1);
  canvas.Fill(0x00000000);
  // Opaque blue, half-transparent white, fully transparent red; the mask claims all opaque.
  HICON icon = IconOf(ColorBitmap(3, 1, {0xFF0000FF, 0x80FFFFFF, 0x00FF0000}), MaskBitmap({"..."}));
  ASSERT_NE(icon, nullptr);
  EXPECT_TRUE(DrawIconEx(canvas.dc, 0, 0, icon, 0, 0, 0, nullptr, DI_NORMAL));
  EXPECT_EQ(canvas.Pixel(0, 0) & 0xFFFFFF, 0x000000FFu);
  DWORD half = canvas.Pixel(1, 0);
  for (int shift : {0, 8, 16}) EXPECT_NEAR(static_cast<int>(half >> shift & 0xFF), 128, 1);
  EXPECT_EQ(canvas.Pixel(2, 0) & 0xFFFFFF, 0u);
  EXPECT_TRUE(DestroyIcon(icon));
}

TEST(DrawIconEx, AnIconWithAlphaNeedsNoMask) {
  HICON icon = IconOf(ColorBitmap(2, 1, {0xFF00FF00, 0x00000000}), nullptr);
  ASSERT_NE(icon, nullptr);
  MemoryCanvas canvas(2, 1);
  canvas.Fill(kBackground);
  EXPECT_TRUE(DrawIconEx(canvas.dc, 0, 0, icon, 0, 0, 0, nullptr, DI_MASK));
  // The mask made from the alpha: transparent where alpha is 0.
  EXPECT_EQ(canvas.Pixel(0, 0) & 0xFFFFFF, 0u);
  EXPECT_EQ(canvas.Pixel(1, 0) & 0xFFFFFF, kWhite);
  EXPECT_TRUE(DestroyIcon(icon));
  // Without alpha a colour bitmap needs its mask.
  HBITMAP opaque = ColorBitmap(2, 1, {kRed, kRed});
  ICONINFO info{TRUE, 0, 0, nullptr, opaque};
  EXPECT_EQ(CreateIconIndirect(&info), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_TRUE(DeleteObject(opaque));
}

TEST(DrawIconEx, StretchesToTheSizeAskedAndFillsTheBrushFirst) {
  MemoryCanvas canvas(6, 4);
  canvas.Fill(kBackground);
  HICON icon = MaskedIcon();
  HBRUSH brush = CreateSolidBrush(RGB(0, 0, 0x40));
  EXPECT_TRUE(DrawIconEx(canvas.dc, 1, 0, icon, 4, 4, 0, brush, DI_NORMAL));
  EXPECT_EQ(canvas.Picture(kRed),
            ".##...\n"
            ".##...\n"
            "......\n"
            "......\n");
  // The see-through quarter shows the brush, not what was there before; outside stays.
  EXPECT_EQ(canvas.Pixel(4, 1) & 0xFFFFFF, 0x00000040u);
  EXPECT_EQ(canvas.Pixel(5, 1) & 0xFFFFFF, kBackground);
  EXPECT_EQ(canvas.Pixel(2, 3) & 0xFFFFFF, 0x00000040u ^ kWhite);
  EXPECT_TRUE(DeleteObject(brush));
  EXPECT_TRUE(DestroyIcon(icon));
}

TEST(DrawIcon, DrawsAtTheSystemIconSize) {
  MemoryCanvas canvas(40, 40);
  canvas.Fill(kBackground);
  HICON icon = MaskedIcon();
  EXPECT_TRUE(DrawIcon(canvas.dc, 0, 0, icon));
  INT size = GetSystemMetrics(SM_CXICON);
  EXPECT_EQ(canvas.Pixel(size / 2 - 1, size / 2 - 1) & 0xFFFFFF, kRed);
  EXPECT_EQ(canvas.Pixel(size - 1, size - 1) & 0xFFFFFF, 0x0000FF00u);
  EXPECT_EQ(canvas.Pixel(size, size) & 0xFFFFFF, kBackground);
  EXPECT_TRUE(DestroyIcon(icon));
}

TEST(CreateIconIndirect, TakesAMonochromeIconFromADoubleMask) {
  // AND bits on top, XOR bits below: opaque black, opaque white, see-through, inverting.
  HICON icon = IconOf(nullptr, MaskBitmap({"..##", ".#.#"}));
  ASSERT_NE(icon, nullptr);
  MemoryCanvas canvas(4, 1);
  canvas.Fill(kBackground);
  EXPECT_TRUE(DrawIconEx(canvas.dc, 0, 0, icon, 0, 0, 0, nullptr, DI_NORMAL));
  EXPECT_EQ(canvas.Pixel(0, 0) & 0xFFFFFF, 0u);
  EXPECT_EQ(canvas.Pixel(1, 0) & 0xFFFFFF, kWhite);
  EXPECT_EQ(canvas.Pixel(2, 0) & 0xFFFFFF, kBackground);
  EXPECT_EQ(canvas.Pixel(3, 0) & 0xFFFFFF, kBackground ^ kWhite);

  ICONINFO info{};
  ASSERT_TRUE(GetIconInfo(icon, &info));
  EXPECT_EQ(info.hbmColor, nullptr);
  BITMAP mask{};
  ASSERT_EQ(GetObjectW(info.hbmMask, sizeof(mask), &mask), static_cast<INT>(sizeof(mask)));
  EXPECT_EQ(mask.bmWidth, 4);
  EXPECT_EQ(mask.bmHeight, 2);
  EXPECT_EQ(mask.bmBitsPixel, 1);
  EXPECT_TRUE(DeleteObject(info.hbmMask));
  EXPECT_TRUE(DestroyIcon(icon));

  HBITMAP odd = MaskBitmap({"...."});
  ICONINFO oddInfo{TRUE, 0, 0, odd, nullptr};
  EXPECT_EQ(CreateIconIndirect(&oddInfo), nullptr);
  EXPECT_TRUE(DeleteObject(odd));
  EXPECT_EQ(CreateIconIndirect(nullptr), nullptr);
}

TEST(CreateCursor, MakesAMonochromeCursorWithItsHotSpot) {
  // 16 x 2: the left half opaque white on the top row, the rest see-through (rows of one word).
  const BYTE andBits[] = {0x00, 0xFF, 0xFF, 0xFF};
  const BYTE xorBits[] = {0xFF, 0x00, 0x00, 0x00};
  HCURSOR cursor = CreateCursor(nullptr, 3, 1, 16, 2, andBits, xorBits);
  ASSERT_NE(cursor, nullptr);
  ICONINFO info{};
  ASSERT_TRUE(GetIconInfo(cursor, &info));
  EXPECT_FALSE(info.fIcon);
  EXPECT_EQ(info.xHotspot, 3u);
  EXPECT_EQ(info.yHotspot, 1u);
  EXPECT_EQ(info.hbmColor, nullptr);
  EXPECT_TRUE(DeleteObject(info.hbmMask));
  MemoryCanvas canvas(16, 2);
  canvas.Fill(kBackground);
  EXPECT_TRUE(DrawIconEx(canvas.dc, 0, 0, cursor, 0, 0, 0, nullptr, DI_NORMAL));
  EXPECT_EQ(canvas.Pixel(7, 0) & 0xFFFFFF, kWhite);
  EXPECT_EQ(canvas.Pixel(8, 0) & 0xFFFFFF, kBackground);
  EXPECT_EQ(canvas.Pixel(0, 1) & 0xFFFFFF, kBackground);
  EXPECT_TRUE(DestroyCursor(cursor));
  EXPECT_EQ(CreateCursor(nullptr, 16, 0, 16, 2, andBits, xorBits), nullptr);  // hot spot outside
}

TEST(GetIconInfo, GivesNewBitmapsTheCallerDeletes) {
  DWORD before = GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS);
  HICON cursor = IconOf(ColorBitmap(2, 2, {kRed, 0, kWhite, 0x0000FF00}), MaskBitmap({".#", "#."}), FALSE, 1, 0);
  EXPECT_EQ(GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS), before);
  ICONINFO info{};
  ASSERT_TRUE(GetIconInfo(cursor, &info));
  EXPECT_FALSE(info.fIcon);
  EXPECT_EQ(info.xHotspot, 1u);
  EXPECT_EQ(info.yHotspot, 0u);
  EXPECT_EQ(GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS), before + 2);

  // The bitmaps make the same icon again.
  HICON again = CreateIconIndirect(&info);
  EXPECT_TRUE(DeleteObject(info.hbmColor));
  EXPECT_TRUE(DeleteObject(info.hbmMask));
  {
    MemoryCanvas canvas(2, 2);
    canvas.Fill(kBackground);
    EXPECT_TRUE(DrawIconEx(canvas.dc, 0, 0, again, 0, 0, 0, nullptr, DI_NORMAL));
    EXPECT_EQ(canvas.Pixel(0, 0) & 0xFFFFFF, kRed);
    EXPECT_EQ(canvas.Pixel(1, 0) & 0xFFFFFF, kBackground);
    EXPECT_EQ(canvas.Pixel(0, 1) & 0xFFFFFF, kBackground ^ kWhite);
  }
  EXPECT_TRUE(DestroyCursor(again));
  EXPECT_TRUE(DestroyCursor(cursor));
  EXPECT_EQ(GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS), before);
}

TEST(DestroyIcon, LeavesCopiesAndRefusesAHandleTwice) {
  HICON icon = MaskedIcon();
  char name[24];
  std::snprintf(name, sizeof name, "0x%llX", static_cast<unsigned long long>(reinterpret_cast<ULONG_PTR>(icon)));
  EXPECT_NE(platform::win32::user32::LeftIconsRecord().find(name), std::string::npos);
  HICON copy = CopyIcon(icon);
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(copy, icon);
  EXPECT_TRUE(DestroyIcon(icon));
  EXPECT_EQ(platform::win32::user32::LeftIconsRecord().find(name), std::string::npos);
  EXPECT_FALSE(DestroyIcon(icon));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_CURSOR_HANDLE);
  MemoryCanvas canvas(2, 2);
  EXPECT_FALSE(DrawIconEx(canvas.dc, 0, 0, icon, 0, 0, 0, nullptr, DI_NORMAL));
  EXPECT_TRUE(DrawIconEx(canvas.dc, 0, 0, copy, 0, 0, 0, nullptr, DI_NORMAL));
  EXPECT_EQ(canvas.Pixel(0, 0) & 0xFFFFFF, kRed);
  EXPECT_TRUE(DestroyIcon(copy));
  // A system cursor is shared: destroying it changes nothing.
  EXPECT_TRUE(DestroyCursor(LoadCursorW(nullptr, IDC_ARROW)));
  EXPECT_FALSE(DestroyCursor(copy));
}

}  // namespace
