// The progress bar: its range, position and step answers, and how much of the bar each colour
// fills, read back from the window's surface.
#include "platform/win32/comctl32/progress_bar.h"

#include <gtest/gtest.h>

#include "platform/base/platform_clock.h"
#include "platform/win32/comctl32/common_controls.h"
#include "platform/win32/comctl32/tests/control_test_window.h"
#include "platform/win32/user32/timer.h"

namespace {

using comctl32_test::PixelOf;
using comctl32_test::TestParent;
using platform::machine::ScreenImage;

class ProgressBarTest : public ::testing::Test {
 protected:
  void SetUp() override {
    INITCOMMONCONTROLSEX icc{sizeof(INITCOMMONCONTROLSEX), ICC_PROGRESS_CLASS};
    ASSERT_TRUE(InitCommonControlsEx(&icc));
  }
  TestParent parent{RECT{40, 40, 440, 300}};
};

LRESULT Send(HWND bar, UINT message, WPARAM wParam = 0, LPARAM lParam = 0) {
  return SendMessageW(bar, message, wParam, lParam);
}

TEST_F(ProgressBarTest, PositionIsClampedAndEachCallAnswersWhatWasBefore) {
  HWND bar = parent.Child(PROGRESS_CLASSW, 0, RECT{10, 10, 212, 27});
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(Send(bar, PBM_GETRANGE, TRUE), 0);
  EXPECT_EQ(Send(bar, PBM_GETRANGE, FALSE), 100);
  EXPECT_EQ(Send(bar, PBM_GETSTEP), 10);
  struct Step {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    LRESULT answer;
    INT positionAfter;
  } steps[] = {
      {PBM_SETPOS, 150, 0, 0, 100},             // above the range: its high end
      {PBM_SETPOS, static_cast<WPARAM>(-5), 0, 100, 0},  // below: its low end
      {PBM_DELTAPOS, 30, 0, 0, 30},
      {PBM_DELTAPOS, static_cast<WPARAM>(-50), 0, 30, 0},
      {PBM_SETPOS, 30, 0, 0, 30},
      {PBM_SETSTEP, 25, 0, 10, 30},
      {PBM_STEPIT, 0, 0, 30, 55},
      {PBM_STEPIT, 0, 0, 55, 80},
      {PBM_STEPIT, 0, 0, 80, 5},                // past the end: starts over, keeping the overshoot
      {PBM_SETRANGE, 0, MAKELPARAM(10, 50), MAKELONG(0, 100), 10},  // the position follows the range
      {PBM_SETPOS, 70, 0, 10, 50},
      {PBM_SETRANGE32, static_cast<WPARAM>(-1000), 100000, MAKELONG(10, 50), 50},
      {PBM_SETPOS, 99999, 0, 50, 99999},
  };
  for (const Step& s : steps) {
    EXPECT_EQ(Send(bar, s.message, s.wParam, s.lParam), s.answer) << "message " << s.message << " wParam " << s.wParam;
    EXPECT_EQ(Send(bar, PBM_GETPOS), s.positionAfter) << "message " << s.message << " wParam " << s.wParam;
  }
  PBRANGE range{};
  EXPECT_EQ(Send(bar, PBM_GETRANGE, FALSE, reinterpret_cast<LPARAM>(&range)), 100000) << "32-bit ranges";
  EXPECT_EQ(range.iLow, -1000);
  EXPECT_EQ(range.iHigh, 100000);
}

TEST_F(ProgressBarTest, ColoursAndStatesAnswerTheirPreviousValues) {
  HWND bar = parent.Child(PROGRESS_CLASSW, 0, RECT{10, 10, 212, 27});
  EXPECT_EQ(static_cast<COLORREF>(Send(bar, PBM_SETBARCOLOR, 0, RGB(0, 0, 255))), CLR_DEFAULT);
  EXPECT_EQ(static_cast<COLORREF>(Send(bar, PBM_SETBARCOLOR, 0, CLR_DEFAULT)), RGB(0, 0, 255));
  EXPECT_EQ(static_cast<COLORREF>(Send(bar, PBM_SETBKCOLOR, 0, RGB(1, 2, 3))), CLR_DEFAULT);
  EXPECT_EQ(static_cast<COLORREF>(Send(bar, PBM_GETBKCOLOR)), RGB(1, 2, 3));
  EXPECT_EQ(Send(bar, PBM_GETSTATE), static_cast<LRESULT>(PBST_NORMAL));
  EXPECT_EQ(Send(bar, PBM_SETSTATE, PBST_ERROR), static_cast<LRESULT>(PBST_NORMAL));
  EXPECT_EQ(Send(bar, PBM_SETSTATE, 7), 0) << "no such state";
  EXPECT_EQ(Send(bar, PBM_GETSTATE), static_cast<LRESULT>(PBST_ERROR));
}

// How many pixels of the captured row (or column) `line` of the bar at `place` are `color`.
int CountAlong(const ScreenImage& image, RECT place, bool vertical, uint32_t color) {
  int count = 0;
  if (vertical) {
    LONG x = (place.left + place.right) / 2;
    for (LONG y = place.top; y < place.bottom; ++y) count += image.At(x, y) == color ? 1 : 0;
  } else {
    LONG y = (place.top + place.bottom) / 2;
    for (LONG x = place.left; x < place.right; ++x) count += image.At(x, y) == color ? 1 : 0;
  }
  return count;
}

TEST_F(ProgressBarTest, TheFilledShareOfTheBarInEachColour) {
  const uint32_t green = 0x06B025, red = 0xDA2626, yellow = 0xDACB26, track = 0xE6E6E6, frame = 0xBCBCBC;
  struct Case {
    const char* what;
    DWORD style;
    INT low, high, position;
    WPARAM state;
    COLORREF barColor, backColor;
    uint32_t fill, rest;
    int filled;  // of the 200 pixels inside the frame
  } cases[] = {
      {"30 of 100", 0, 0, 100, 30, PBST_NORMAL, CLR_DEFAULT, CLR_DEFAULT, green, track, 60},
      {"empty", 0, 0, 100, 0, PBST_NORMAL, CLR_DEFAULT, CLR_DEFAULT, green, track, 0},
      {"full", PBS_SMOOTH, 0, 100, 100, PBST_NORMAL, CLR_DEFAULT, CLR_DEFAULT, green, track, 200},
      {"an offset range", 0, 1000, 1400, 1100, PBST_NORMAL, CLR_DEFAULT, CLR_DEFAULT, green, track, 50},
      {"error", 0, 0, 100, 50, PBST_ERROR, CLR_DEFAULT, CLR_DEFAULT, red, track, 100},
      {"paused", 0, 0, 100, 75, PBST_PAUSED, CLR_DEFAULT, CLR_DEFAULT, yellow, track, 150},
      {"own colours", 0, 0, 8, 1, PBST_NORMAL, RGB(0, 0, 200), RGB(250, 250, 0), 0x0000C8, 0xFAFA00, 25},
      {"vertical", PBS_VERTICAL, 0, 100, 40, PBST_NORMAL, CLR_DEFAULT, CLR_DEFAULT, green, track, 80},
  };
  for (const Case& c : cases) {
    bool vertical = (c.style & PBS_VERTICAL) != 0;
    RECT place = vertical ? RECT{300, 5, 317, 207} : RECT{10, 40, 212, 57};
    HWND bar = parent.Child(PROGRESS_CLASSW, c.style, place);
    Send(bar, PBM_SETRANGE32, static_cast<WPARAM>(c.low), c.high);
    Send(bar, PBM_SETPOS, static_cast<WPARAM>(c.position));
    Send(bar, PBM_SETSTATE, c.state);
    Send(bar, PBM_SETBARCOLOR, 0, static_cast<LPARAM>(c.barColor));
    Send(bar, PBM_SETBKCOLOR, 0, static_cast<LPARAM>(c.backColor));
    ScreenImage image = parent.Painted();
    EXPECT_EQ(CountAlong(image, place, vertical, c.fill), c.filled) << c.what;
    EXPECT_EQ(CountAlong(image, place, vertical, c.rest), 200 - c.filled) << c.what;
    EXPECT_EQ(CountAlong(image, place, vertical, frame), 2) << c.what << ": one pixel of frame at each end";
    LONG across = vertical ? (place.left + place.right) / 2 : place.left + 1;
    LONG startOfFill = vertical ? place.bottom - 2 : (place.top + place.bottom) / 2;
    if (c.filled > 0) {
      EXPECT_EQ(image.At(across, startOfFill), c.fill) << c.what << ": fills from the start (left, or bottom)";
    }
    DestroyWindow(bar);
  }
}

// The marquee's block moves with each tick of its timer (platform time, run fast) and is gone
// once the marquee is stopped.
TEST_F(ProgressBarTest, TheMarqueeBlockSlidesOnItsTimer) {
  RECT place{10, 80, 262, 97};  // 250 pixels inside: a block of 50 moving 5 a tick
  HWND bar = parent.Child(PROGRESS_CLASSW, PBS_MARQUEE, place);
  const uint32_t green = 0x06B025;
  auto blockEnd = [&] {
    ScreenImage image = parent.Painted();
    LONG end = -1;
    for (LONG x = place.left; x < place.right; ++x) {
      if (image.At(x, (place.top + place.bottom) / 2) == green) end = x;
    }
    return end;
  };
  EXPECT_EQ(blockEnd(), -1) << "no block before the marquee starts";
  EXPECT_EQ(Send(bar, PBM_SETMARQUEE, TRUE, 20), TRUE);
  platform::PlatformClock::SetTimeScale(1000.0);
  std::vector<LONG> ends;
  MSG msg;
  while (ends.size() < 3 && GetMessageW(&msg, nullptr, 0, 0) > 0) {
    DispatchMessageW(&msg);
    if (msg.message == WM_TIMER && msg.hwnd == bar) ends.push_back(blockEnd());
  }
  platform::PlatformClock::SetTimeScale(1.0);
  ASSERT_EQ(ends.size(), 3u);
  EXPECT_EQ(ends[0], place.left + 1 + 5 - 1);
  EXPECT_EQ(ends[1] - ends[0], 5);
  EXPECT_EQ(ends[2] - ends[1], 5);
  EXPECT_EQ(Send(bar, PBM_SETMARQUEE, FALSE), TRUE);
  EXPECT_EQ(blockEnd(), -1);
}

}  // namespace
