// The JPEG encoder of the frame sender: an image it encodes, decoded by libjpeg's own
// decompressor, matches the source within a stated error; every refused input gives its result
// code; memory comes from the "KMOD" pool and is all returned, on failures too; the memory
// routines check their sizes and take a null block in reallocation.
#include <gtest/gtest.h>

#include <limits>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "drivers/tdbus/jpeg_library.h"

#include "drivers/tdbus/jpeg_encoder.h"
#include "drivers/tdbus/jpeg_memory.h"
#include "platform/kernel/pool_control.h"

namespace {

using platform::kernel::Pool;

// A B, G, R (or B, G, R, A) image with smooth gradients and, when wider than 48, one sharp edge;
// rows `stride` apart.
std::vector<UCHAR> TestImage(ULONG width, ULONG height, ULONG channels, ULONG stride) {
  std::vector<UCHAR> image(static_cast<size_t>(stride) * height, 0x5A);
  for (ULONG y = 0; y < height; ++y)
    for (ULONG x = 0; x < width; ++x) {
      UCHAR* p = &image[y * stride + x * channels];
      p[0] = static_cast<UCHAR>(x * 2);
      p[1] = static_cast<UCHAR>(y * 3);
      p[2] = x < 48 ? 40 : 200;
      if (channels == 4) p[3] = 0x77;
    }
  return image;
}

// Decodes with libjpeg's decompressor into B, G, R rows; empty when the data is no JPEG image.
struct Decoded {
  ULONG width = 0, height = 0;
  std::vector<UCHAR> pixels;
};

Decoded Decode(const UCHAR* data, ULONG size) {
  Decoded out;
  jpeg_decompress_struct cinfo;
  jpeg_error_mgr errors;
  cinfo.err = jpeg_std_error(&errors);
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, data, size);
  if (jpeg_read_header(&cinfo, TRUE) != JPEG_HEADER_OK) {
    jpeg_destroy_decompress(&cinfo);
    return out;
  }
  cinfo.out_color_space = JCS_EXT_BGR;
  jpeg_start_decompress(&cinfo);
  out.width = cinfo.output_width;
  out.height = cinfo.output_height;
  out.pixels.resize(static_cast<size_t>(out.width) * out.height * 3);
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW row = &out.pixels[static_cast<size_t>(cinfo.output_scanline) * out.width * 3];
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return out;
}

class JpegEncoderTest : public ::testing::Test {
 protected:
  void TearDown() override {
    Pool::ClearInjectedFailures();
    EXPECT_EQ(Pool::InUse(kJpegMemoryTag).allocations, 0u) << "encoder memory left behind";
  }
  JPEG_ENCODE_PARAMETERS Parameters(const std::vector<UCHAR>& image, ULONG width, ULONG height, ULONG channels,
                                    ULONG stride) {
    return {width, height, channels, image.data(), stride, 75, 3, output_.data(), static_cast<ULONG>(output_.size()), 0};
  }
  std::vector<UCHAR> output_ = std::vector<UCHAR>(256 * 1024);
};

// Baseline images at the default quality stay within a mean error of 3 and a largest error of 48
// per channel of the source (the sharp edge rings a little).
TEST_F(JpegEncoderTest, DecodedImageMatchesTheSource) {
  struct Case {
    ULONG width, height, channels, stride, sampling;
  };
  const Case cases[] = {
      {96, 64, 3, 96 * 3, 3}, {96, 64, 4, 96 * 4, 3}, {70, 41, 3, 70 * 3 + 10, 0}, {64, 48, 3, 64 * 3, 1},
      {64, 48, 3, 64 * 3, 2}, {8, 8, 3, 24, 3}, {16, 16, 4, 64, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " channels " << c.channels << " sampling "
                                    << c.sampling);
    const std::vector<UCHAR> image = TestImage(c.width, c.height, c.channels, c.stride);
    JPEG_ENCODE_PARAMETERS parameters = Parameters(image, c.width, c.height, c.channels, c.stride);
    parameters.Sampling = c.sampling;
    ASSERT_EQ(JpegEncodeRegion(&parameters), JPEG_OK);
    ASSERT_GT(parameters.Size, 0u);
    ASSERT_LE(parameters.Size, output_.size());
    EXPECT_EQ(output_[0], 0xFF);
    EXPECT_EQ(output_[1], 0xD8);  // start of image
    EXPECT_EQ(output_[parameters.Size - 2], 0xFF);
    EXPECT_EQ(output_[parameters.Size - 1], 0xD9);  // end of image
    const Decoded decoded = Decode(output_.data(), parameters.Size);
    ASSERT_EQ(decoded.width, c.width);
    ASSERT_EQ(decoded.height, c.height);
    uint64_t total = 0;
    int largest = 0;
    for (ULONG y = 0; y < c.height; ++y)
      for (ULONG x = 0; x < c.width; ++x)
        for (ULONG k = 0; k < 3; ++k) {
          const int error = std::abs(int(decoded.pixels[(y * c.width + x) * 3 + k]) - int(image[y * c.stride + x * c.channels + k]));
          total += error;
          largest = std::max(largest, error);
        }
    EXPECT_LE(double(total) / (c.width * c.height * 3), 3.0);
    EXPECT_LE(largest, 48);
  }
}

TEST_F(JpegEncoderTest, RefusedInputsGiveTheirCodes) {
  const std::vector<UCHAR> image = TestImage(64, 64, 3, 64 * 3);
  struct Case {
    const char* what;
    void (*change)(JPEG_ENCODE_PARAMETERS*);
    int result;
  };
  const Case cases[] = {
      {"no destination", [](JPEG_ENCODE_PARAMETERS* p) { p->Destination = nullptr; }, JPEG_BAD_PARAMETER},
      {"no source", [](JPEG_ENCODE_PARAMETERS* p) { p->Source = nullptr; }, JPEG_BAD_PARAMETER},
      {"sampling 4", [](JPEG_ENCODE_PARAMETERS* p) { p->Sampling = 4; }, JPEG_BAD_PARAMETER},
      {"larger than a baseline image", [](JPEG_ENCODE_PARAMETERS* p) { p->Width = 70000; }, JPEG_BAD_PARAMETER},
      {"two channels", [](JPEG_ENCODE_PARAMETERS* p) { p->Channels = 2; }, JPEG_BAD_IMAGE},
      {"width 7", [](JPEG_ENCODE_PARAMETERS* p) { p->Width = 7; }, JPEG_BAD_IMAGE},
      {"height 7", [](JPEG_ENCODE_PARAMETERS* p) { p->Height = 7; }, JPEG_BAD_IMAGE},
      {"stride shorter than a row", [](JPEG_ENCODE_PARAMETERS* p) { p->Stride = 64 * 3 - 1; }, JPEG_SOURCE_FAILED},
      {"no room for the header", [](JPEG_ENCODE_PARAMETERS* p) { p->Capacity = 10; }, JPEG_HEADER_FAILED},
      {"no room for the data", [](JPEG_ENCODE_PARAMETERS* p) { p->Capacity = 700; }, JPEG_DATA_FAILED},
  };
  for (const Case& c : cases) {
    JPEG_ENCODE_PARAMETERS parameters = Parameters(image, 64, 64, 3, 64 * 3);
    c.change(&parameters);
    EXPECT_EQ(JpegEncodeRegion(&parameters), c.result) << c.what;
    EXPECT_EQ(parameters.Size, 0u) << c.what;
  }
  EXPECT_EQ(JpegEncodeRegion(nullptr), JPEG_BAD_PARAMETER);
}

TEST_F(JpegEncoderTest, PoolFailuresEndTheEncodingAndReturnAllMemory) {
  const std::vector<UCHAR> image = TestImage(64, 64, 3, 64 * 3);
  JPEG_ENCODE_PARAMETERS parameters = Parameters(image, 64, 64, 3, 64 * 3);
  Pool::FailAllocationsWithTag(kJpegMemoryTag, 1);
  EXPECT_EQ(JpegEncodeRegion(&parameters), JPEG_INIT_FAILED);
  // A failure at every later allocation of the encoding in turn: never success, never a leak,
  // until the failure comes after the last allocation.
  int result = JPEG_OK;
  ULONG successes = 1;
  do {
    Pool::FailAllocationAfter(successes);
    result = JpegEncodeRegion(&parameters);
    Pool::ClearInjectedFailures();
    EXPECT_LE(result, 0) << successes;
    ASSERT_EQ(Pool::InUse(kJpegMemoryTag).allocations, 0u) << successes;
  } while (result != JPEG_OK && ++successes < 500);
  EXPECT_EQ(result, JPEG_OK);
  EXPECT_GT(parameters.Size, 0u);
}

TEST_F(JpegEncoderTest, MemoryRoutines) {
  EXPECT_EQ(JpegMalloc(SIZE_MAX - 8), nullptr);
  EXPECT_EQ(JpegCalloc(SIZE_MAX / 2, 3), nullptr);
  // Each factor fits; their product overflows size_t, whatever its width.
  constexpr size_t kPastHalfWidth = size_t{1} << (std::numeric_limits<size_t>::digits / 2 + 1);
  EXPECT_EQ(JpegCalloc(kPastHalfWidth, kPastHalfWidth), nullptr);

  auto* block = static_cast<UCHAR*>(JpegRealloc(nullptr, 10));  // null: a plain allocation
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 16, 0u);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(block[i], 0);
  for (int i = 0; i < 10; ++i) block[i] = static_cast<UCHAR>(i + 1);
  EXPECT_EQ(JpegRealloc(block, 4), block);  // already large enough
  Pool::FailAllocationsWithTag(kJpegMemoryTag, 1);
  EXPECT_EQ(JpegRealloc(block, 100), nullptr);  // no room: the old block stays
  for (int i = 0; i < 10; ++i) EXPECT_EQ(block[i], i + 1);
  auto* grown = static_cast<UCHAR*>(JpegRealloc(block, 100));
  ASSERT_NE(grown, nullptr);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(grown[i], i + 1);
  EXPECT_EQ(JpegRealloc(grown, 0), nullptr);  // size 0 frees
  JpegFree(nullptr);
  JpegDeleteObject(nullptr);
  auto* zeroed = static_cast<UCHAR*>(JpegCalloc(3, 5));
  ASSERT_NE(zeroed, nullptr);
  for (int i = 0; i < 15; ++i) EXPECT_EQ(zeroed[i], 0);
  JpegFree(zeroed);
}

}  // namespace
