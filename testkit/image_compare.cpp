#include "image_compare.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace tdlink::testing {
namespace {

bool Within(uint32_t a, uint32_t b, int tolerance) {
  for (int shift = 0; shift < 24; shift += 8) {
    int difference = std::abs(static_cast<int>(a >> shift & 0xFF) - static_cast<int>(b >> shift & 0xFF));
    if (difference > tolerance) return false;
  }
  return true;
}

std::string Hex(uint32_t pixel) {
  char text[16];
  std::snprintf(text, sizeof text, "%06X", pixel & 0xFFFFFFu);
  return text;
}

}  // namespace

std::string ImageDifference::Describe() const {
  if (!sameSize) return "the images differ in size";
  if (differing == 0) return "the images match";
  return std::to_string(differing) + " pixels differ, within (" + std::to_string(left) + "," + std::to_string(top) +
         ")-(" + std::to_string(right) + "," + std::to_string(bottom) + "); the first at (" + std::to_string(firstX) +
         "," + std::to_string(firstY) + "): " + Hex(actualThere) + " where " + Hex(expectedThere) + " was expected";
}

ImageDifference CompareImages(const ScreenImage& actual, const ScreenImage& expected, int tolerance) {
  ImageDifference difference;
  if (actual.width != expected.width || actual.height != expected.height) {
    difference.sameSize = false;
    return difference;
  }
  for (int32_t y = 0; y < actual.height; ++y) {
    for (int32_t x = 0; x < actual.width; ++x) {
      if (Within(actual.At(x, y), expected.At(x, y), tolerance)) continue;
      if (difference.differing++ == 0) {
        difference.firstX = x;
        difference.firstY = y;
        difference.actualThere = actual.At(x, y);
        difference.expectedThere = expected.At(x, y);
        difference.left = x;
        difference.top = y;
        difference.right = x + 1;
        difference.bottom = y + 1;
      }
      difference.left = std::min(difference.left, x);
      difference.right = std::max(difference.right, x + 1);
      difference.bottom = y + 1;
    }
  }
  return difference;
}

::testing::AssertionResult ImagesMatch(const ScreenImage& actual, const ScreenImage& expected, int tolerance,
                                       size_t allowedDiffering) {
  ImageDifference difference = CompareImages(actual, expected, tolerance);
  std::string size = std::to_string(actual.width) + "x" + std::to_string(actual.height) + " against " +
                     std::to_string(expected.width) + "x" + std::to_string(expected.height);
  if (!difference.sameSize) return ::testing::AssertionFailure() << "the images differ in size: " << size;
  if (difference.differing <= allowedDiffering) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << difference.Describe() << " (tolerance " << tolerance << ", "
                                       << allowedDiffering << " allowed)";
}

void SaveForViewing(const ScreenImage& image, const char* name) {
  const char* folder = std::getenv("TDLINK_SCREENSHOT_DIR");
  if (folder == nullptr) return;
  std::string error;
  EXPECT_TRUE(platform::machine::WritePng(image, std::filesystem::path(folder) / name, &error)) << error;
}

}  // namespace tdlink::testing
