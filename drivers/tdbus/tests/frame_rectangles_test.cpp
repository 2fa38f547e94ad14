// The regions the frame sender makes of changed rectangles: widening, alignment and clipping to
// the current mode, and the pieces a large region is cut into for the staging buffers.
#include <gtest/gtest.h>

#include <vector>

#include "drivers/tdbus/frame_rectangles.h"

namespace {

struct AlignCase {
  const char* what;
  FRAME_RECT changed;
  ULONG width, height;
  bool sent;
  FRAME_RECT region;
};

TEST(FrameRectangles, WidensAlignsAndClipsToTheMode) {
  const AlignCase cases[] = {
      {"small change widened leftwards", {100, 100, 110, 110}, 1920, 1080, true, {32, 96, 112, 112}},
      {"small change near the origin widened rightwards", {10, 10, 20, 20}, 1920, 1080, true, {0, 0, 80, 32}},
      {"left edge 16 sent from 0", {16, 16, 200, 40}, 1920, 1080, true, {0, 0, 208, 48}},
      {"edges on 16 move one step further", {32, 48, 128, 96}, 1920, 1080, true, {16, 32, 128, 96}},
      {"right and bottom edge of the mode", {1900, 1070, 1920, 1080}, 1920, 1080, true, {1840, 1056, 1920, 1080}},
      {"beyond the right and bottom edge", {1800, 1000, 2500, 1500}, 1920, 1080, true, {1792, 992, 1920, 1080}},
      {"negative edges", {-50, -50, 100, 20}, 1920, 1080, true, {0, 0, 112, 32}},
      {"widened past the right edge", {5, 0, 10, 10}, 40, 30, true, {0, 0, 40, 16}},
      {"from an earlier larger mode, wholly outside", {2000, 1200, 2100, 1300}, 1920, 1080, false, {}},
      {"from an earlier larger mode, straddling", {1000, 1000, 3000, 2000}, 1280, 1024, true, {992, 992, 1280, 1024}},
      {"empty", {50, 50, 50, 90}, 1920, 1080, false, {}},
      {"bottom above top", {50, 90, 120, 50}, 1920, 1080, false, {}},
      {"no mode", {0, 0, 64, 64}, 0, 0, false, {}},
  };
  for (const AlignCase& c : cases) {
    FRAME_RECT rect = c.changed;
    EXPECT_EQ(WidenAndAlignRect(&rect, c.width, c.height), c.sent) << c.what;
    if (c.sent) {
      EXPECT_EQ(rect, c.region) << c.what;
      EXPECT_GT(rect.Right, rect.Left) << c.what;
      EXPECT_GT(rect.Bottom, rect.Top) << c.what;
    }
  }
}

TEST(FrameRectangles, PiecesFitTheStagingBufferAndCoverTheRegion) {
  struct Case {
    const char* what;
    FRAME_RECT region;
    ULONG bytesPerPixel, capacity;
    std::vector<FRAME_RECT> pieces;
  };
  const Case cases[] = {
      {"fits whole", {0, 0, 1920, 1080}, 4, 0xA00000, {{0, 0, 1920, 1080}}},
      {"cut into bands of rows", {0, 0, 100, 10}, 4, 1600, {{0, 0, 100, 4}, {0, 4, 100, 8}, {0, 8, 100, 10}}},
      {"one row too wide: columns too", {10, 5, 30, 7}, 4, 40,
       {{10, 5, 20, 6}, {20, 5, 30, 6}, {10, 6, 20, 7}, {20, 6, 30, 7}}},
  };
  for (const Case& c : cases) {
    std::vector<FRAME_RECT> pieces;
    EXPECT_TRUE(ForEachRegionPiece(c.region, c.bytesPerPixel, c.capacity, [&](const FRAME_RECT& piece) {
      EXPECT_LE(static_cast<ULONGLONG>(piece.Right - piece.Left) * (piece.Bottom - piece.Top) * c.bytesPerPixel,
                c.capacity);
      pieces.push_back(piece);
      return true;
    })) << c.what;
    EXPECT_EQ(pieces, c.pieces) << c.what;
  }
}

TEST(FrameRectangles, LargePeerModeIsSentInPiecesThatFit) {
  // A full 8K screen at 4 bytes a pixel is more than one 10 MB staging buffer holds.
  const FRAME_RECT screen{0, 0, 7680, 4320};
  ULONGLONG pixels = 0;
  int pieces = 0;
  EXPECT_TRUE(ForEachRegionPiece(screen, 4, 0xA00000, [&](const FRAME_RECT& piece) {
    const ULONGLONG area = static_cast<ULONGLONG>(piece.Right - piece.Left) * (piece.Bottom - piece.Top);
    EXPECT_LE(area * 4, 0xA00000u);
    pixels += area;
    ++pieces;
    return true;
  }));
  EXPECT_EQ(pixels, 7680ull * 4320);
  EXPECT_GT(pieces, 1);
}

TEST(FrameRectangles, RefusedPieceEndsTheWalk) {
  int calls = 0;
  EXPECT_FALSE(ForEachRegionPiece(FRAME_RECT{0, 0, 100, 10}, 4, 1600, [&](const FRAME_RECT&) { return ++calls < 2; }));
  EXPECT_EQ(calls, 2);
  EXPECT_FALSE(ForEachRegionPiece(FRAME_RECT{0, 0, 100, 10}, 4, 3, [](const FRAME_RECT&) { return true; }));
}

}  // namespace
