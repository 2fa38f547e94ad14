#include "gdiplus_fixture.h"

#include "platform/win32/shlwapi/memory_stream.h"

namespace gdiplus_test {

void GdiplusTest::SetUp() {
  Gdiplus::GdiplusStartupInput input;
  ASSERT_EQ(Gdiplus::GdiplusStartup(&token_, &input, nullptr), Gdiplus::Ok);
}

void GdiplusTest::TearDown() { Gdiplus::GdiplusShutdown(token_); }

Gdiplus::GpBitmap* GdiplusTest::LoadFromBytes(const std::vector<BYTE>& bytes, Gdiplus::Status* status) {
  IStream* stream = SHCreateMemStream(bytes.data(), static_cast<UINT>(bytes.size()));
  Gdiplus::GpBitmap* bitmap = nullptr;
  Gdiplus::Status result = GdipCreateBitmapFromStream(stream, &bitmap);
  stream->Release();
  if (status != nullptr) *status = result;
  return bitmap;
}

Pixels PixelsOf(Gdiplus::GpBitmap* bitmap) {
  UINT width = 0, height = 0;
  GdipGetImageWidth(bitmap, &width);
  GdipGetImageHeight(bitmap, &height);
  Pixels pixels;
  for (UINT y = 0; y < height; ++y) {
    for (UINT x = 0; x < width; ++x) {
      Gdiplus::ARGB color = 0;
      EXPECT_EQ(GdipBitmapGetPixel(bitmap, static_cast<INT>(x), static_cast<INT>(y), &color), Gdiplus::Ok);
      pixels.push_back(color);
    }
  }
  return pixels;
}

}  // namespace gdiplus_test
