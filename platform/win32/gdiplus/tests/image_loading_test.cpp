#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "gdiplus_fixture.h"
#include "platform/win32/kernel32/drive_map_control.h"
#include "platform/win32/shlwapi/memory_stream.h"

namespace {

using namespace Gdiplus;
using gdiplus_test::Pixels;

class ImageLoading : public gdiplus_test::GdiplusTest {};

TEST_F(ImageLoading, LosslessFilesGiveBackTheirPixelsInTheirFormat) {
  const int w = 7, h = 5;  // odd sizes: rows padded in BMP, not in the pattern
  Pixels withAlpha = gdiplus_test::TestPattern(w, h, true);
  Pixels opaque = gdiplus_test::TestPattern(w, h, false);
  const struct {
    const char* name;
    std::vector<BYTE> file;
    PixelFormat format;
    Pixels expected;
  } cases[] = {
      {"PNG with alpha", gdiplus_test::EncodePng(withAlpha, w, h, true), PixelFormat32bppARGB, withAlpha},
      {"PNG without alpha", gdiplus_test::EncodePng(opaque, w, h, false), PixelFormat24bppRGB, opaque},
      {"BMP 24 bottom-up", gdiplus_test::EncodeBmp(opaque, w, h, 24, false), PixelFormat24bppRGB, opaque},
      {"BMP 24 top-down", gdiplus_test::EncodeBmp(opaque, w, h, 24, true), PixelFormat24bppRGB, opaque},
      {"BMP 32 bottom-up", gdiplus_test::EncodeBmp(opaque, w, h, 32, false), PixelFormat32bppRGB, opaque},
      {"BMP 32 top-down", gdiplus_test::EncodeBmp(opaque, w, h, 32, true), PixelFormat32bppRGB, opaque},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Status status = GenericError;
    GpBitmap* bitmap = LoadFromBytes(c.file, &status);
    ASSERT_EQ(status, Ok);
    PixelFormat format = 0;
    EXPECT_EQ(GdipGetImagePixelFormat(bitmap, &format), Ok);
    EXPECT_EQ(format, c.format);
    EXPECT_EQ(gdiplus_test::PixelsOf(bitmap), c.expected);
    GdipDisposeImage(bitmap);
  }
}

TEST_F(ImageLoading, JpegDecodesCloseToWhatWasEncoded) {
  const int w = 16, h = 16;
  Pixels flat(w * h, 0xFF3080C0u);
  GpBitmap* bitmap = LoadFromBytes(gdiplus_test::EncodeJpeg(flat, w, h, 95));
  ASSERT_NE(bitmap, nullptr);
  PixelFormat format = 0;
  GdipGetImagePixelFormat(bitmap, &format);
  EXPECT_EQ(format, PixelFormat24bppRGB);
  for (ARGB p : gdiplus_test::PixelsOf(bitmap)) {
    EXPECT_EQ(p >> 24, 0xFFu);
    EXPECT_NEAR(static_cast<int>(p >> 16 & 0xFF), 0x30, 3);
    EXPECT_NEAR(static_cast<int>(p >> 8 & 0xFF), 0x80, 3);
    EXPECT_NEAR(static_cast<int>(p & 0xFF), 0xC0, 3);
  }
  GdipDisposeImage(bitmap);
}

// Corrupt and truncated files of every format answer a status and leave no bitmap.
TEST_F(ImageLoading, CorruptFilesAnswerAStatusNeverABitmap) {
  const int w = 9, h = 9;
  Pixels pattern = gdiplus_test::TestPattern(w, h, true);
  std::vector<BYTE> png = gdiplus_test::EncodePng(pattern, w, h, true);
  std::vector<BYTE> jpeg = gdiplus_test::EncodeJpeg(pattern, w, h, 80);
  std::vector<BYTE> bmp = gdiplus_test::EncodeBmp(pattern, w, h, 24, false);
  auto cut = [](std::vector<BYTE> bytes, size_t keep) {
    bytes.resize(keep);
    return bytes;
  };
  auto poke = [](std::vector<BYTE> bytes, size_t at, BYTE value) {
    bytes[at] = value;
    return bytes;
  };
  auto put32 = [](std::vector<BYTE> bytes, size_t at, UINT value) {
    for (int k = 0; k < 4; ++k) bytes[at + k] = static_cast<BYTE>(value >> (8 * k));
    return bytes;
  };
  const struct {
    const char* name;
    std::vector<BYTE> file;
    Status status;
  } cases[] = {
      {"empty", {}, UnknownImageFormat},
      {"text", {'h', 'e', 'l', 'l', 'o'}, UnknownImageFormat},
      {"PNG signature only", cut(png, 8), OutOfMemory},
      {"PNG cut in its data", cut(png, png.size() / 2), OutOfMemory},
      {"PNG with a broken header checksum", poke(png, 29, static_cast<BYTE>(png[29] ^ 0xFF)), OutOfMemory},
      {"JPEG start only", cut(jpeg, 3), OutOfMemory},
      {"JPEG cut in its scan", cut(jpeg, jpeg.size() - 40), OutOfMemory},
      {"BMP header only", cut(bmp, 54), OutOfMemory},
      {"BMP rows cut", cut(bmp, bmp.size() - 1), OutOfMemory},
      {"BMP rows said to start past the end", put32(bmp, 10, 0x7FFFFFF0u), OutOfMemory},
      {"BMP info header said to be huge", put32(bmp, 14, 0xFFFFFFF0u), OutOfMemory},
      {"BMP of 8 bits per pixel", poke(bmp, 28, 8), OutOfMemory},
      {"BMP of a huge width", put32(bmp, 18, 0x7FFFFFFFu), OutOfMemory},
      {"BMP of the most negative height", put32(bmp, 22, 0x80000000u), OutOfMemory},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Status status = Ok;
    GpBitmap* bitmap = LoadFromBytes(c.file, &status);
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(bitmap, nullptr);
  }
}

TEST_F(ImageLoading, LoadsFromAFileByItsWindowsPathWhateverItsName) {
  char pattern[] = "/tmp/tdlink-gdiplus-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  std::filesystem::path folder(pattern);
  platform::win32::SetDriveMap({{'C', folder}});
  Pixels pixels = gdiplus_test::TestPattern(3, 2, true);
  std::vector<BYTE> png = gdiplus_test::EncodePng(pixels, 3, 2, true);
  std::ofstream(folder / "skin.bmp", std::ios::binary).write(reinterpret_cast<const char*>(png.data()),
                                                              static_cast<std::streamsize>(png.size()));

  GpBitmap* bitmap = nullptr;
  ASSERT_EQ(GdipCreateBitmapFromFile(u"C:\\skin.bmp", &bitmap), Ok);  // a PNG, whatever the name says
  EXPECT_EQ(gdiplus_test::PixelsOf(bitmap), pixels);
  GdipDisposeImage(bitmap);

  Image image(u"C:\\skin.bmp");
  EXPECT_EQ(image.GetLastStatus(), Ok);
  EXPECT_EQ(image.GetWidth(), 3u);
  EXPECT_EQ(image.GetHeight(), 2u);

  GpImage* missing = nullptr;
  EXPECT_EQ(GdipLoadImageFromFile(u"C:\\missing.png", &missing), FileNotFound);
  EXPECT_EQ(missing, nullptr);
  Bitmap absent(u"C:\\missing.png");
  EXPECT_EQ(absent.GetLastStatus(), FileNotFound);
  std::filesystem::remove_all(folder);
}

TEST_F(ImageLoading, StreamsAreReadFromWhereTheyStand) {
  Pixels pixels = gdiplus_test::TestPattern(4, 4, false);
  std::vector<BYTE> bytes = {'x', 'y', 'z'};
  std::vector<BYTE> bmp = gdiplus_test::EncodeBmp(pixels, 4, 4, 24, true);
  bytes.insert(bytes.end(), bmp.begin(), bmp.end());
  IStream* stream = SHCreateMemStream(bytes.data(), static_cast<UINT>(bytes.size()));
  LARGE_INTEGER skip;
  skip.QuadPart = 3;
  stream->Seek(skip, STREAM_SEEK_SET, nullptr);
  Bitmap bitmap(stream);
  EXPECT_EQ(bitmap.GetLastStatus(), Ok);
  Color corner;
  EXPECT_EQ(bitmap.GetPixel(3, 3, &corner), Ok);
  EXPECT_EQ(corner.GetValue(), pixels[15] | 0xFF000000u);
  stream->Release();

  GpImage* image = nullptr;
  EXPECT_EQ(GdipLoadImageFromStream(nullptr, &image), InvalidParameter);
}

}  // namespace
