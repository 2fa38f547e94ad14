// Comparing pictures in tests: exactly, or with a tolerance per colour channel for anti-aliased
// edges, reporting how many pixels differ beyond it and where.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "platform/machine/screen_image.h"

namespace tdlink::testing {

using platform::machine::ScreenImage;

struct ImageDifference {
  bool sameSize = true;
  size_t differing = 0;  // pixels with a channel further off than the tolerance
  int32_t firstX = -1, firstY = -1;  // the first of them in reading order
  uint32_t actualThere = 0, expectedThere = 0;
  int32_t left = 0, top = 0, right = 0, bottom = 0;  // the box around all of them

  std::string Describe() const;
};

// `tolerance` is the largest difference allowed in each of red, green and blue.
ImageDifference CompareImages(const ScreenImage& actual, const ScreenImage& expected, int tolerance = 0);

// Passes when the sizes match and at most `allowedDiffering` pixels are further off than
// `tolerance`; the failure says where.
::testing::AssertionResult ImagesMatch(const ScreenImage& actual, const ScreenImage& expected, int tolerance = 0,
                                       size_t allowedDiffering = 0);

// Writes `image` as `name` (a PNG) into the folder TDLINK_SCREENSHOT_DIR names, so that a person can
// look at what a test drew; does nothing when it is unset, and fails the test when it cannot write.
void SaveForViewing(const ScreenImage& image, const char* name);

}  // namespace tdlink::testing
