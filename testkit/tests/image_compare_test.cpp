// Screenshots' files and their comparison: a PNG keeps every pixel of an odd-sized picture, a
// damaged file is an error and not a crash, and a comparison tells how many pixels differ beyond
// the tolerance and where.
#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

#include <fstream>

#include "testkit/image_compare.h"

namespace {

using platform::machine::ReadPng;
using platform::machine::ScreenImage;
using platform::machine::WritePng;
using tdlink::testing::CompareImages;
using tdlink::testing::ImagesMatch;

std::filesystem::path TempFile(const char* name) {
  return std::filesystem::temp_directory_path() / (std::to_string(::getpid()) + "_" + name);
}

ScreenImage Pattern(int32_t width, int32_t height) {
  ScreenImage image(width, height);
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x)
      image.At(x, y) = static_cast<uint32_t>(x * 37 & 0xFF) << 16 | static_cast<uint32_t>(y * 11 & 0xFF) << 8 |
                       static_cast<uint32_t>((x ^ y) & 0xFF);
  return image;
}

TEST(ScreenImageTest, APngKeepsEveryPixelAndADamagedOneIsAnError) {
  const ScreenImage image = Pattern(37, 23);
  const std::filesystem::path file = TempFile("pattern.png");
  std::string error;
  ASSERT_TRUE(WritePng(image, file, &error)) << error;
  ScreenImage back;
  ASSERT_TRUE(ReadPng(file, &back, &error)) << error;
  EXPECT_TRUE(ImagesMatch(back, image));

  // Cut off in the middle of its pixel data, then its signature spoilt.
  std::filesystem::resize_file(file, std::filesystem::file_size(file) / 2);
  EXPECT_FALSE(ReadPng(file, &back, &error));
  EXPECT_FALSE(error.empty());
  std::ofstream(file, std::ios::binary | std::ios::in) << "XX";
  EXPECT_FALSE(ReadPng(file, &back, &error));
  std::filesystem::remove(file);
  EXPECT_FALSE(WritePng(ScreenImage(), file, &error)) << "an empty image";
}

TEST(ImageCompareTest, CountsThePixelsBeyondTheToleranceAndSaysWhere) {
  const ScreenImage expected = Pattern(20, 10);
  ScreenImage actual = expected;
  actual.At(3, 4) ^= 0x000002;   // blue off by 2 at most
  actual.At(15, 7) ^= 0x030000;  // red off by 3 at most
  struct Case {
    int tolerance;
    size_t differing;
  } cases[] = {{0, 2}, {1, 2}, {2, 1}, {3, 0}};
  for (const Case& c : cases) {
    tdlink::testing::ImageDifference difference = CompareImages(actual, expected, c.tolerance);
    EXPECT_EQ(difference.differing, c.differing) << "tolerance " << c.tolerance;
  }
  tdlink::testing::ImageDifference both = CompareImages(actual, expected);
  EXPECT_EQ(both.firstX, 3);
  EXPECT_EQ(both.firstY, 4);
  EXPECT_EQ(both.left, 3);
  EXPECT_EQ(both.top, 4);
  EXPECT_EQ(both.right, 16);
  EXPECT_EQ(both.bottom, 8);
  EXPECT_FALSE(ImagesMatch(actual, expected, 2));
  EXPECT_TRUE(ImagesMatch(actual, expected, 2, 1)) << "one pixel allowed";
  EXPECT_FALSE(ImagesMatch(Pattern(20, 11), expected, 255)) << "sizes differ";
}

}  // namespace
