// Drawing through CDC and CImageList: images drawn with their masks, replaced and handed back by
// Detach; the DC's origins, clipping, lines, frames and text measures checked in the pixels.
#include <afxcmn.h>

#include <gtest/gtest.h>

#include "platform/win32/kernel32/module_resources_control.h"
#include "platform/win32/user32/tests/icon_file_builder.h"
#include "platform/win32/user32/tests/test_bitmaps.h"

namespace {

constexpr COLORREF kWhite = RGB(255, 255, 255);
constexpr COLORREF kRed = RGB(255, 0, 0);
constexpr COLORREF kBlue = RGB(0, 0, 255);
constexpr COLORREF kGreen = RGB(0, 255, 0);

// A white canvas of `size` pixels selected into a memory DC compatible with the screen.
class Canvas {
 public:
  explicit Canvas(int size) {
    CClientDC screen(nullptr);
    dc.CreateCompatibleDC(&screen);
    bitmap.CreateCompatibleBitmap(&screen, size, size);
    original_ = dc.SelectObject(&bitmap);
    dc.FillSolidRect(0, 0, size, size, kWhite);
  }
  ~Canvas() {
    dc.SelectObject(original_);
    CWnd::DeleteTempMap();
  }
  CDC dc;
  CBitmap bitmap;

 private:
  CBitmap* original_ = nullptr;
};

// Two 4 x 4 images side by side, each with its left column masked out.
HBITMAP TwoImages(DWORD first, DWORD second) {
  std::vector<DWORD> pixels;
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 8; ++x) pixels.push_back(x < 4 ? first : second);
  }
  return user32_test::ColorBitmap(8, 4, pixels);
}

TEST(DcDrawing, AnImageListDrawsItsImagesThroughTheirMasksAndReplacesThem) {
  CImageList images;
  ASSERT_TRUE(images.Create(4, 4, ILC_COLOR32 | ILC_MASK, 2, 2));
  CBitmap strip;
  CBitmap mask;
  ASSERT_TRUE(strip.Attach(TwoImages(0xFFFF0000, 0xFF0000FF)));
  ASSERT_TRUE(mask.Attach(user32_test::MaskBitmap({"#...#...", "#...#...", "#...#...", "#...#..."})));
  EXPECT_EQ(images.Add(&strip, &mask), 0);
  EXPECT_EQ(images.GetImageCount(), 2);

  Canvas canvas(16);
  ASSERT_TRUE(images.Draw(&canvas.dc, 1, CPoint(2, 2), ILD_TRANSPARENT));
  EXPECT_EQ(canvas.dc.GetPixel(2, 3), kWhite) << "the masked column leaves the canvas";
  EXPECT_EQ(canvas.dc.GetPixel(3, 3), kBlue);
  EXPECT_EQ(canvas.dc.GetPixel(5, 5), kBlue);
  EXPECT_EQ(canvas.dc.GetPixel(7, 3), kWhite);

  CBitmap green;
  ASSERT_TRUE(green.Attach(user32_test::ColorBitmap(4, 4, std::vector<DWORD>(16, 0xFF00FF00))));
  CBitmap noMask;
  ASSERT_TRUE(noMask.Attach(user32_test::MaskBitmap({"....", "....", "....", "...."})));
  ASSERT_TRUE(images.Replace(0, &green, &noMask));
  ASSERT_TRUE(images.DrawEx(&canvas.dc, 0, CPoint(10, 10), CSize(2, 2), CLR_NONE, CLR_NONE, ILD_NORMAL));
  EXPECT_EQ(canvas.dc.GetPixel(10, 10), kGreen);
  EXPECT_EQ(canvas.dc.GetPixel(11, 11), kGreen);
  EXPECT_EQ(canvas.dc.GetPixel(12, 12), kWhite) << "DrawEx drew 2 x 2 of it";

  HIMAGELIST handle = images.Detach();
  EXPECT_EQ(images.GetSafeHandle(), nullptr);
  EXPECT_EQ(CImageList::FromHandlePermanent(handle), nullptr);
  {
    CImageList lent;
    ASSERT_TRUE(lent.Attach(handle));
    EXPECT_EQ(CImageList::FromHandle(handle), &lent);
    lent.Detach();  // it was only lent
  }
  EXPECT_EQ(ImageList_GetImageCount(handle), 2) << "a detached list outlives its object";
  ASSERT_TRUE(images.Attach(handle));
}

TEST(DcDrawing, AnImageListIsCutFromABitmapResourceWithItsKeyColourMadeTransparent) {
  constexpr UINT kStrip = 210;
  icon_test::ImageSpec picture;
  picture.width = 8;
  picture.height = 4;
  picture.bitCount = 24;
  picture.color = [](LONG x, LONG) -> DWORD { return x == 0 || x == 4 ? 0x00FF00FF : x < 4 ? 0x00FF0000 : 0x000000FF; };
  icon_test::Bytes strip = icon_test::PackedDib(picture);
  std::vector<TdModuleResource> table{{RT_BITMAP, MAKEINTRESOURCEW(kStrip), 0, strip.data(), static_cast<DWORD>(strip.size())},
                                      {nullptr, nullptr, 0, nullptr, 0}};
  platform::win32::RegisterModuleResources(GetModuleHandleW(nullptr), table.data());
  struct Case {
    COLORREF key;
    COLORREF atTheKeysPixel;
  } cases[] = {{RGB(255, 0, 255), kWhite}, {CLR_NONE, RGB(255, 0, 255)}};
  for (const Case& c : cases) {
    CImageList images;
    ASSERT_TRUE(images.Create(kStrip, 4, 1, c.key));
    EXPECT_EQ(images.GetImageCount(), 2);
    int cx = 0;
    int cy = 0;
    ASSERT_TRUE(images.GetIconSize(&cx, &cy));
    EXPECT_EQ(cy, 4) << "the strip's height";
    Canvas canvas(8);
    ASSERT_TRUE(images.Draw(&canvas.dc, 1, CPoint(0, 0), ILD_TRANSPARENT));
    EXPECT_EQ(canvas.dc.GetPixel(0, 1), c.atTheKeysPixel);
    EXPECT_EQ(canvas.dc.GetPixel(2, 1), kBlue);
  }
  CImageList missing;
  EXPECT_FALSE(missing.Create(kStrip + 1, 4, 1, CLR_NONE));
  platform::win32::RegisterModuleResources(GetModuleHandleW(nullptr), nullptr);
}

TEST(DcDrawing, TheWindowOriginMovesWhatIsDrawnAndTheClipBoxFollowsIt) {
  Canvas canvas(20);
  CDC& dc = canvas.dc;
  EXPECT_EQ(dc.SetWindowOrg(10, 10), CPoint(0, 0));
  CRect box;
  EXPECT_NE(dc.GetClipBox(&box), ERROR);
  EXPECT_EQ(box, CRect(10, 10, 30, 30)) << "in the moved coordinates";
  dc.FillSolidRect(10, 10, 3, 3, kRed);
  EXPECT_EQ(dc.SetWindowOrg(0, 0), CPoint(10, 10));
  EXPECT_EQ(dc.GetPixel(0, 0), kRed) << "the origin's point landed at the corner";
  EXPECT_EQ(dc.GetPixel(3, 3), kWhite);

  int saved = dc.SaveDC();
  dc.SetViewportOrg(5, 5);
  ASSERT_TRUE(dc.RestoreDC(saved));
  EXPECT_EQ(dc.GetViewportOrg(), CPoint(0, 0));

  CRgn corner;
  ASSERT_TRUE(corner.CreateRectRgn(10, 10, 14, 14));
  EXPECT_EQ(dc.SelectObject(&corner), SIMPLEREGION);
  dc.FillSolidRect(0, 0, 20, 20, kBlue);
  EXPECT_EQ(dc.GetPixel(15, 15), CLR_INVALID) << "a point outside the clip region is not read";
  dc.SelectClipRgn(nullptr);
  EXPECT_EQ(dc.GetPixel(12, 12), kBlue);
  EXPECT_EQ(dc.GetPixel(15, 15), kWhite) << "nothing was drawn outside the clip region";
}

TEST(DcDrawing, LinesFramesAndTextMeasuresLandWhereAsked) {
  Canvas canvas(32);
  CDC& dc = canvas.dc;
  CPen red(PS_SOLID, 1, kRed);
  CPen* before = dc.SelectObject(&red);
  EXPECT_EQ(dc.GetCurrentPen(), &red);
  dc.MoveTo(0, 5);
  EXPECT_TRUE(dc.LineTo(10, 5));
  EXPECT_EQ(dc.MoveTo(0, 0), CPoint(10, 5)) << "a line leaves the position at its end";
  EXPECT_EQ(dc.GetPixel(4, 5), kRed);
  EXPECT_EQ(dc.GetPixel(10, 5), kWhite) << "the last point is not drawn";
  dc.SelectObject(before);

  dc.Draw3dRect(CRect(16, 16, 26, 26), kGreen, kBlue);
  EXPECT_EQ(dc.GetPixel(16, 20), kGreen);
  EXPECT_EQ(dc.GetPixel(20, 16), kGreen);
  EXPECT_EQ(dc.GetPixel(25, 20), kBlue);
  EXPECT_EQ(dc.GetPixel(20, 25), kBlue);
  EXPECT_EQ(dc.GetPixel(20, 20), kWhite);

  CSize one = dc.GetTextExtent(CString(u"W"));
  CSize two = dc.GetTextExtent(u"WW", 2);
  EXPECT_GT(one.cx, 0);
  EXPECT_EQ(two.cx, 2 * one.cx);
  EXPECT_EQ(two.cy, one.cy);
  TEXTMETRICW metrics{};
  ASSERT_TRUE(dc.GetTextMetrics(&metrics));
  EXPECT_EQ(metrics.tmHeight, one.cy);
  EXPECT_FALSE(dc.IsPrinting());
  EXPECT_EQ(dc.m_hAttribDC, dc.m_hDC);
}

}  // namespace
