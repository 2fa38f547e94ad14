#include <gtest/gtest.h>

#include "platform/win32/gdiplus/gdiplus_classes.h"

namespace {

using namespace Gdiplus;

TEST(GdiplusStartup, EveryCallBeforeStartupAnswersNotInitialized) {
  GpBitmap* bitmap = nullptr;
  EXPECT_EQ(GdipCreateBitmapFromScan0(4, 4, 0, PixelFormat32bppARGB, nullptr, &bitmap), GdiplusNotInitialized);
  EXPECT_EQ(bitmap, nullptr);
  GpSolidFill* brush = nullptr;
  EXPECT_EQ(GdipCreateSolidFill(Color::Red, &brush), GdiplusNotInitialized);
  GpImageAttributes* attributes = nullptr;
  EXPECT_EQ(GdipCreateImageAttributes(&attributes), GdiplusNotInitialized);
  // The C++ classes pass it on.
  Bitmap wrapped(4, 4);
  EXPECT_EQ(wrapped.GetLastStatus(), GdiplusNotInitialized);
  EXPECT_EQ(wrapped.GetWidth(), 0u);
}

TEST(GdiplusStartup, RefusesWhatItCannotStart) {
  ULONG_PTR token = 0;
  GdiplusStartupInput input;
  EXPECT_EQ(GdiplusStartup(&token, nullptr, nullptr), InvalidParameter);
  input.GdiplusVersion = 4;
  EXPECT_EQ(GdiplusStartup(&token, &input, nullptr), UnsupportedGdiplusVersion);
  input.GdiplusVersion = 0;
  EXPECT_EQ(GdiplusStartup(&token, &input, nullptr), UnsupportedGdiplusVersion);
  GdiplusStartupInput quiet(nullptr, TRUE);
  EXPECT_EQ(GdiplusStartup(&token, &quiet, nullptr), InvalidParameter);  // no output for the hooks
  GdiplusStartupOutput output{};
  ASSERT_EQ(GdiplusStartup(&token, &quiet, &output), Ok);
  ULONG_PTR hookToken = 1;
  EXPECT_EQ(output.NotificationHook(&hookToken), Ok);
  output.NotificationUnhook(hookToken);
  GdiplusShutdown(token);
}

TEST(GdiplusStartup, TheLastShutdownEndsTheLibraryAndFreesItsObjects) {
  GdiplusStartupInput input;
  ULONG_PTR first = 0, second = 0;
  ASSERT_EQ(GdiplusStartup(&first, &input, nullptr), Ok);
  ASSERT_EQ(GdiplusStartup(&second, &input, nullptr), Ok);
  EXPECT_NE(first, second);
  GpBitmap* bitmap = nullptr;
  ASSERT_EQ(GdipCreateBitmapFromScan0(2, 2, 0, PixelFormat32bppARGB, nullptr, &bitmap), Ok);

  GdiplusShutdown(first);
  GdiplusShutdown(first);  // a token used up changes nothing
  UINT width = 0;
  EXPECT_EQ(GdipGetImageWidth(bitmap, &width), Ok);
  EXPECT_EQ(width, 2u);

  GdiplusShutdown(second);
  EXPECT_EQ(GdipGetImageWidth(bitmap, &width), GdiplusNotInitialized);
  ULONG_PTR again = 0;
  ASSERT_EQ(GdiplusStartup(&again, &input, nullptr), Ok);
  EXPECT_EQ(GdipGetImageWidth(bitmap, &width), InvalidParameter);  // freed with the last session
  EXPECT_EQ(GdipDisposeImage(bitmap), InvalidParameter);
  GdiplusShutdown(again);
}

TEST(GdiplusStartup, PointersOfTheWrongKindOrDisposedAnswerInvalidParameter) {
  GdiplusStartupInput input;
  ULONG_PTR token = 0;
  ASSERT_EQ(GdiplusStartup(&token, &input, nullptr), Ok);
  GpSolidFill* brush = nullptr;
  ASSERT_EQ(GdipCreateSolidFill(Color::Red, &brush), Ok);
  UINT width = 0;
  EXPECT_EQ(GdipGetImageWidth(reinterpret_cast<GpImage*>(brush), &width), InvalidParameter);
  EXPECT_EQ(GdipDeletePen(reinterpret_cast<GpPen*>(brush)), InvalidParameter);
  EXPECT_EQ(GdipDeleteBrush(brush), Ok);
  EXPECT_EQ(GdipDeleteBrush(brush), InvalidParameter);
  EXPECT_EQ(GdipDisposeImage(nullptr), InvalidParameter);
  GdiplusShutdown(token);
}

}  // namespace
