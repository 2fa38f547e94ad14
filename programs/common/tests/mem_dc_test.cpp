// CMemDC over a 32 bpp target: drawing in the target's coordinates lands in place, an empty
// rectangle buffers the clip box, and without the background copy the buffer's own pixels replace
// the target's.
#include "programs/common/mem_dc.h"

#include <gtest/gtest.h>

#include "platform/win32/gdi32/tests/memory_canvas.h"

namespace {

using gdi32_test::MemoryCanvas;

constexpr DWORD kBlue = 0x000000FF;
constexpr DWORD kRed = 0x00FF0000;
constexpr COLORREF kRedRef = RGB(255, 0, 0);

DWORD Rgb(DWORD pixel) { return pixel & 0x00FFFFFFu; }

class MemDcTest : public ::testing::Test {
 protected:
  MemDcTest() : canvas_(40, 30) {
    canvas_.Fill(kBlue);
    target_.Attach(canvas_.dc);
  }
  ~MemDcTest() override { target_.Detach(); }

  MemoryCanvas canvas_;
  CDC target_;
};

TEST_F(MemDcTest, DrawingAtTheRectanglesCoordinatesLandsInPlace) {
  CRect area(10, 5, 30, 25);
  {
    CMemDC buffer(&target_, &area, true);
    CRect cell(12, 7, 14, 9);
    buffer.FillSolidRect(&cell, kRedRef);
    EXPECT_EQ(Rgb(canvas_.Pixel(12, 7)), kBlue);  // nothing reaches the target before the end
  }
  EXPECT_EQ(Rgb(canvas_.Pixel(12, 7)), kRed);
  EXPECT_EQ(Rgb(canvas_.Pixel(13, 8)), kRed);
  EXPECT_EQ(Rgb(canvas_.Pixel(14, 9)), kBlue);
  EXPECT_EQ(Rgb(canvas_.Pixel(20, 20)), kBlue);  // copied background came back unchanged
}

TEST_F(MemDcTest, AnEmptyRectangleCoversTheClipBoxAndAFreshBufferReplacesTheTarget) {
  CRect empty;
  {
    CMemDC buffer(&target_, &empty, false);
    CRect cell(0, 0, 1, 1);
    buffer.FillSolidRect(&cell, kRedRef);
  }
  EXPECT_EQ(Rgb(canvas_.Pixel(0, 0)), kRed);
  // The rest of the clip box took the new bitmap's pixels, not the target's blue.
  EXPECT_NE(Rgb(canvas_.Pixel(39, 29)), kBlue);
  EXPECT_EQ(Rgb(canvas_.Pixel(39, 29)), Rgb(canvas_.Pixel(20, 15)));
}

TEST_F(MemDcTest, APrinterDcIsDrawnIntoDirectly) {
  target_.m_bPrinting = TRUE;
  {
    CMemDC buffer(&target_, nullptr, false);
    EXPECT_EQ(buffer.m_hDC, target_.m_hDC);
    CRect cell(3, 3, 4, 4);
    buffer.FillSolidRect(&cell, kRedRef);
    EXPECT_EQ(Rgb(canvas_.Pixel(3, 3)), kRed);
  }
  EXPECT_EQ(CDC::FromHandle(canvas_.dc), &target_);  // the target keeps its handle and its map entry
}

}  // namespace
