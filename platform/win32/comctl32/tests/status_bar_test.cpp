// The status bar: where its parts are, what it keeps of their texts, where it places itself in
// its parent, what it draws in each part, and what it tells its parent of clicks.
#include "platform/win32/comctl32/status_bar.h"

#include <gtest/gtest.h>

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/win32/comctl32/common_controls.h"
#include "platform/win32/comctl32/control_notifications.h"
#include "platform/win32/comctl32/tests/control_test_window.h"
#include "platform/win32/user32/dialog_items.h"
#include "platform/win32/user32/icons.h"
#include "platform/win32/user32/input_types.h"
#include "platform/win32/user32/system_colors.h"
#include "platform/win32/user32/menu_tracking.h"
#include "platform/win32/user32/window_geometry.h"
#include "platform/win32/user32/window_position.h"
#include "testkit/condition_poll.h"
#include "testkit/scripted_user.h"

namespace {

using comctl32_test::PlaceInParent;
using comctl32_test::TestParent;
using platform::machine::ScreenImage;

constexpr LONG kParentWidth = 400;
constexpr LONG kParentHeight = 240;

class StatusBarTest : public ::testing::Test {
 protected:
  void SetUp() override {
    INITCOMMONCONTROLSEX icc{sizeof(INITCOMMONCONTROLSEX), ICC_BAR_CLASSES};
    ASSERT_TRUE(InitCommonControlsEx(&icc));
  }
  TestParent parent{RECT{30, 30, 30 + kParentWidth, 30 + kParentHeight}};
};

LRESULT Send(HWND bar, UINT message, WPARAM wParam = 0, LPARAM lParam = 0) {
  return SendMessageW(bar, message, wParam, lParam);
}
LPARAM Text(const WCHAR* text) { return reinterpret_cast<LPARAM>(text); }

void SetParts(HWND bar, std::vector<INT> rights) {
  ASSERT_TRUE(Send(bar, SB_SETPARTS, rights.size(), reinterpret_cast<LPARAM>(rights.data())));
}

RECT PartRect(HWND bar, WPARAM part) {
  RECT r{};
  EXPECT_TRUE(Send(bar, SB_GETRECT, part, reinterpret_cast<LPARAM>(&r))) << "part " << part;
  return r;
}

TEST_F(StatusBarTest, ItSitsAlongTheParentsBottomAndItsPartsEndWhereTold) {
  HWND bar = CreateStatusWindowW(WS_CHILD | WS_VISIBLE, u"Ready", parent.Hwnd(), 0xE801);
  ASSERT_NE(bar, nullptr);
  RECT place = PlaceInParent(bar);
  LONG height = place.bottom - place.top;
  EXPECT_EQ(place.left, 0);
  EXPECT_EQ(place.right, kParentWidth);
  EXPECT_EQ(place.bottom, kParentHeight);
  EXPECT_GE(height, 18);
  EXPECT_EQ(GetDlgCtrlID(bar), 0xE801);

  SetParts(bar, {80, 200, -1});
  INT rights[3] = {};
  EXPECT_EQ(Send(bar, SB_GETPARTS, 3, reinterpret_cast<LPARAM>(rights)), 3);
  EXPECT_EQ(rights[0], 80);
  EXPECT_EQ(rights[2], -1);
  EXPECT_EQ(Send(bar, SB_GETPARTS, 0, 0), 3) << "the count alone";
  INT borders[3] = {};
  ASSERT_TRUE(Send(bar, SB_GETBORDERS, 0, reinterpret_cast<LPARAM>(borders)));
  EXPECT_EQ(borders[1], 2);
  EXPECT_EQ(borders[2], 2);
  struct Expected {
    WPARAM part;
    RECT rect;
  } expected[] = {
      {0, RECT{0, 2, 80, height - 2}},
      {1, RECT{82, 2, 200, height - 2}},  // after the gap between parts
      {2, RECT{202, 2, kParentWidth, height - 2}},  // -1: to the right edge
  };
  for (const Expected& e : expected) {
    RECT r = PartRect(bar, e.part);
    EXPECT_TRUE(EqualRect(&r, &e.rect)) << "part " << e.part << ": " << r.left << "," << r.top << "," << r.right << ","
                                        << r.bottom;
  }
  RECT none{};
  EXPECT_FALSE(Send(bar, SB_GETRECT, 3, reinterpret_cast<LPARAM>(&none)));
  // Refused part lists leave the parts as they were.
  std::vector<INT> tooMany(257, -1);
  EXPECT_FALSE(Send(bar, SB_SETPARTS, 0, reinterpret_cast<LPARAM>(tooMany.data())));
  EXPECT_FALSE(Send(bar, SB_SETPARTS, tooMany.size(), reinterpret_cast<LPARAM>(tooMany.data())));
  EXPECT_FALSE(Send(bar, SB_SETPARTS, 2, 0));
  EXPECT_EQ(Send(bar, SB_GETPARTS, 0, 0), 3);
}

TEST_F(StatusBarTest, TextsAreKeptPerPartWithTheirFlags) {
  HWND bar = CreateStatusWindowW(WS_CHILD | WS_VISIBLE, u"Ready", parent.Hwnd(), 1);
  SetParts(bar, {100, -1});
  WCHAR buffer[64] = {};
  EXPECT_EQ(Send(bar, WM_GETTEXT, 64, reinterpret_cast<LPARAM>(buffer)), 5) << "the window text is part 0's";
  EXPECT_EQ(std::u16string(buffer), u"Ready");

  EXPECT_TRUE(Send(bar, SB_SETTEXTW, 1 | SBT_POPOUT, Text(u"Connected")));
  EXPECT_EQ(Send(bar, SB_GETTEXTLENGTHW, 1), MAKELONG(9, SBT_POPOUT));
  EXPECT_EQ(Send(bar, SB_GETTEXTW, 1, reinterpret_cast<LPARAM>(buffer)), MAKELONG(9, SBT_POPOUT));
  EXPECT_EQ(std::u16string(buffer), u"Connected");

  EXPECT_TRUE(Send(bar, SB_SETTEXTW, 0 | SBT_OWNERDRAW, 0x1234));
  EXPECT_EQ(Send(bar, SB_GETTEXTW, 0, reinterpret_cast<LPARAM>(buffer)), 0x1234) << "an owner-drawn part answers its data";
  EXPECT_TRUE(Send(bar, SB_SETTEXTW, 0, 0)) << "no text is an empty one";
  EXPECT_EQ(Send(bar, SB_GETTEXTLENGTHW, 0), 0);

  EXPECT_FALSE(Send(bar, SB_SETTEXTW, 2, Text(u"no such part")));
  EXPECT_EQ(Send(bar, SB_GETTEXTLENGTHW, 7), 0);

  EXPECT_TRUE(Send(bar, SB_SETTEXTW, SB_SIMPLEID, Text(u"Simple")));
  EXPECT_EQ(Send(bar, SB_GETTEXTLENGTHW, 1), MAKELONG(9, SBT_POPOUT)) << "the simple text is apart";
  EXPECT_FALSE(Send(bar, SB_ISSIMPLE));
  Send(bar, SB_SIMPLE, TRUE);
  EXPECT_TRUE(Send(bar, SB_ISSIMPLE));
  RECT whole = PartRect(bar, 0);
  EXPECT_EQ(whole.left, 0);
  EXPECT_EQ(whole.right, kParentWidth);
}

// The box around the dark (text) pixels of `image` within `r`; empty when there are none.
RECT InkIn(const ScreenImage& image, RECT r) {
  RECT ink{r.right, r.bottom, r.left, r.top};
  for (LONG y = r.top; y < r.bottom; ++y) {
    for (LONG x = r.left; x < r.right; ++x) {
      uint32_t p = image.At(x, y);
      if ((p >> 16 & 0xFF) < 100 && (p >> 8 & 0xFF) < 100 && (p & 0xFF) < 100) {
        ink = RECT{std::min(ink.left, x), std::min(ink.top, y), std::max(ink.right, x + 1), std::max(ink.bottom, y + 1)};
      }
    }
  }
  return ink;
}

TEST_F(StatusBarTest, EachPartDrawsItsTextWhereItsTabsSay) {
  HWND bar = CreateStatusWindowW(WS_CHILD | WS_VISIBLE, u"", parent.Hwnd(), 1);
  SetParts(bar, {120, 260, -1});
  Send(bar, SB_SETTEXTW, 0, Text(u"Left"));
  Send(bar, SB_SETTEXTW, 1, Text(u"\tMiddle"));
  Send(bar, SB_SETTEXTW, 2 | SBT_NOBORDERS, Text(u"\t\tRight"));
  ScreenImage image = parent.Painted();
  RECT place = PlaceInParent(bar);
  auto onScreen = [&](RECT r) {
    OffsetRect(&r, place.left, place.top);
    return r;
  };
  RECT left = InkIn(image, onScreen(PartRect(bar, 0)));
  RECT middle = InkIn(image, onScreen(PartRect(bar, 1)));
  RECT right = InkIn(image, onScreen(PartRect(bar, 2)));
  ASSERT_LT(left.left, left.right) << "part 0 drew no text";
  ASSERT_LT(middle.left, middle.right) << "part 1 drew no text";
  ASSERT_LT(right.left, right.right) << "part 2 drew no text";
  EXPECT_NEAR(left.left, 4, 2) << "left-aligned after the inset";
  EXPECT_NEAR((middle.left + middle.right) / 2, (122 + 260) / 2, 2) << "centred after one tab";
  EXPECT_NEAR(right.right, kParentWidth - 4, 2) << "right-aligned after two tabs";
  LONG barMiddle = (place.top + place.bottom) / 2;
  EXPECT_NEAR((left.top + left.bottom) / 2, barMiddle, 2) << "centred vertically";
  EXPECT_GE(left.top, place.top + 2) << "inside the part";
  EXPECT_LE(left.bottom, place.bottom - 2) << "inside the part";
  // The themed separator after parts 0 and 1, none at the right edge.
  uint32_t shadow = comctl32_test::PixelOf(GetSysColor(COLOR_3DSHADOW));
  EXPECT_EQ(image.At(119, barMiddle), shadow);
  EXPECT_EQ(image.At(259, barMiddle), shadow);
  EXPECT_EQ(image.At(kParentWidth - 1, barMiddle), comctl32_test::PixelOf(GetSysColor(COLOR_BTNFACE)));

  // Simple mode shows the simple text alone.
  Send(bar, SB_SETTEXTW, SB_SIMPLEID, Text(u"Only this"));
  Send(bar, SB_SIMPLE, TRUE);
  image = parent.Painted();
  RECT simple = InkIn(image, onScreen(PartRect(bar, 0)));
  EXPECT_NEAR(simple.left, 4, 2);
  EXPECT_LT(simple.right, 150) << "the parts' texts are gone";
}

TEST_F(StatusBarTest, AnIconComesBeforeThePartsText) {
  std::vector<BYTE> opaque(2 * 16, 0);  // AND bits: 16 rows of one 16-bit word, all opaque
  std::vector<BYTE> red;
  for (int i = 0; i < 16 * 16; ++i) red.insert(red.end(), {0x00, 0x00, 0xFF, 0xFF});  // BGRA
  HICON icon = CreateIcon(nullptr, 16, 16, 1, 32, opaque.data(), red.data());
  ASSERT_NE(icon, nullptr);
  HWND bar = CreateStatusWindowW(WS_CHILD | WS_VISIBLE, u"Linked", parent.Hwnd(), 1);
  EXPECT_TRUE(Send(bar, SB_SETICON, 0, reinterpret_cast<LPARAM>(icon)));
  EXPECT_EQ(Send(bar, SB_GETICON, 0), reinterpret_cast<LRESULT>(icon));
  EXPECT_FALSE(Send(bar, SB_SETICON, 3, reinterpret_cast<LPARAM>(icon)));
  ScreenImage image = parent.Painted();
  RECT place = PlaceInParent(bar);
  LONG middle = (place.top + place.bottom) / 2;
  EXPECT_EQ(image.At(4, middle), 0xFF0000u) << "the icon at the part's inset";
  EXPECT_EQ(image.At(19, middle), 0xFF0000u);
  RECT part = PartRect(bar, 0);
  OffsetRect(&part, place.left, place.top);
  RECT ink = InkIn(image, part);
  EXPECT_GE(ink.left, 4 + 16 + 4) << "the text after the icon";
  EXPECT_LT(ink.left, 4 + 16 + 8);
  Send(bar, SB_SETICON, 0, 0);
  DestroyWindow(bar);
  DestroyIcon(icon);
}

TEST_F(StatusBarTest, AnOwnerDrawnPartIsDrawnByTheParent) {
  std::vector<DRAWITEMSTRUCT> asked;
  parent.SetHandler([&](HWND, UINT message, WPARAM, LPARAM lParam) -> std::optional<LRESULT> {
    if (message == WM_DRAWITEM) asked.push_back(*reinterpret_cast<DRAWITEMSTRUCT*>(lParam));
    return std::nullopt;
  });
  HWND bar = CreateStatusWindowW(WS_CHILD | WS_VISIBLE, u"", parent.Hwnd(), 77);
  SetParts(bar, {100, -1});
  Send(bar, SB_SETTEXTW, 1 | SBT_OWNERDRAW, 0xBEEF);
  parent.Painted();
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].CtlID, 77u);
  EXPECT_EQ(asked[0].itemID, 1u);
  EXPECT_EQ(asked[0].itemData, 0xBEEFu);
  EXPECT_EQ(asked[0].hwndItem, bar);
  EXPECT_NE(asked[0].hDC, nullptr);
  RECT part = PartRect(bar, 1);
  EXPECT_TRUE(EqualRect(&asked[0].rcItem, &part));
  parent.SetHandler(nullptr);
}

TEST_F(StatusBarTest, ItFollowsItsParentsSizeAsItsStylesSay) {
  struct Case {
    const char* what;
    DWORD style;
    INT minHeight;
  } cases[] = {
      {"bottom", 0, 0},
      {"top", CCS_TOP, 0},
      {"no resize", CCS_NORESIZE, 0},
      {"no parent align", CCS_NOPARENTALIGN, 0},
      {"a minimum height", 0, 40},
  };
  for (const Case& c : cases) {
    SetWindowPos(parent.Hwnd(), nullptr, 0, 0, kParentWidth, kParentHeight, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    HWND bar = CreateWindowExW(0, STATUSCLASSNAMEW, u"", WS_CHILD | WS_VISIBLE | c.style, 10, 20, 150, 30, parent.Hwnd(),
                               nullptr, nullptr, nullptr);
    RECT before = PlaceInParent(bar);
    LONG height = before.bottom - before.top;
    Send(bar, SB_SETMINHEIGHT, static_cast<WPARAM>(c.minHeight));
    SetWindowPos(parent.Hwnd(), nullptr, 0, 0, 500, 300, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    Send(bar, WM_SIZE, 0, MAKELPARAM(500, 300));  // as the parent passes its own on
    RECT after = PlaceInParent(bar);
    LONG expectedHeight = c.minHeight > 0 ? c.minHeight + 4 : height;
    if (c.style == CCS_NORESIZE) {
      EXPECT_TRUE(EqualRect(&after, &before)) << c.what;
    } else if (c.style == CCS_NOPARENTALIGN) {
      EXPECT_EQ(after.left, 10) << c.what;
      EXPECT_EQ(after.top, 20) << c.what;
      EXPECT_EQ(after.right, 160) << c.what;
      EXPECT_EQ(after.bottom - after.top, expectedHeight) << c.what;
    } else {
      EXPECT_EQ(after.left, 0) << c.what;
      EXPECT_EQ(after.right, 500) << c.what;
      EXPECT_EQ(after.bottom - after.top, expectedHeight) << c.what;
      EXPECT_EQ(c.style == CCS_TOP ? after.top : after.bottom, c.style == CCS_TOP ? 0 : 300) << c.what;
    }
    DestroyWindow(bar);
  }
}

// ---- clicks, made by the scripted user on a window of a pumping thread ----

struct Clicks {
  std::mutex lock;
  std::vector<NMMOUSE> seen;
  std::vector<UINT> codes;
};

TEST(StatusBarClicks, AClickAndADoubleClickNameThePartUnderThePointer) {
  INITCOMMONCONTROLSEX icc{sizeof(INITCOMMONCONTROLSEX), ICC_BAR_CLASSES};
  ASSERT_TRUE(InitCommonControlsEx(&icc));
  Clicks clicks;
  user32_test::Handler handler = [&](HWND, UINT message, WPARAM, LPARAM lParam) -> std::optional<LRESULT> {
    if (message != WM_NOTIFY) return std::nullopt;
    const auto* mouse = reinterpret_cast<const NMMOUSE*>(lParam);
    std::lock_guard<std::mutex> hold(clicks.lock);
    clicks.seen.push_back(*mouse);
    clicks.codes.push_back(mouse->hdr.code);
    return 0;
  };
  HWND bar = nullptr;
  auto thread = user32_test::WindowThread::Pumping([&] {
    user32_test::EnsureClass();
    HWND top = CreateWindowExW(0, user32_test::kClass, u"Clicks", WS_POPUP | WS_VISIBLE, 200, 200, 300, 100, nullptr,
                               nullptr, nullptr, &handler);
    bar = CreateStatusWindowW(WS_CHILD | WS_VISIBLE | SBARS_SIZEGRIP, u"", top, 9);
    INT rights[] = {100, -1};
    SendMessageW(bar, SB_SETPARTS, 2, reinterpret_cast<LPARAM>(rights));
    return top;
  });
  RECT place{};
  GetWindowRect(bar, &place);
  LONG y = (place.top + place.bottom) / 2;
  tdlink::testing::ScriptedUser user;
  ASSERT_TRUE(user.Click(POINT{place.left + 50, y})) << user.LastError();
  ASSERT_TRUE(user.DoubleClick(POINT{place.left + 150, y})) << user.LastError();
  ASSERT_TRUE(tdlink::testing::PollUntil(
      [&] {
        std::lock_guard<std::mutex> hold(clicks.lock);
        return clicks.codes.size() >= 3;
      },
      std::chrono::seconds(30)));
  {
    std::lock_guard<std::mutex> hold(clicks.lock);
    ASSERT_GE(clicks.seen.size(), 3u);
    EXPECT_EQ(clicks.codes[0], NM_CLICK);
    EXPECT_EQ(clicks.seen[0].dwItemSpec, 0u);
    EXPECT_EQ(clicks.seen[0].pt.x, 50);
    EXPECT_EQ(clicks.seen[0].hdr.hwndFrom, bar);
    EXPECT_EQ(clicks.seen[0].hdr.idFrom, 9u);
    EXPECT_EQ(clicks.codes[1], NM_CLICK) << "the first press and release of the double click";
    EXPECT_EQ(clicks.codes[2], NM_DBLCLK);
    EXPECT_EQ(clicks.seen[2].dwItemSpec, 1u);
    EXPECT_EQ(clicks.seen[2].pt.x, 150);
  }
  // The grip at the bottom-right corner answers as the corner of a frame.
  EXPECT_EQ(SendMessageW(bar, WM_NCHITTEST, 0, MAKELPARAM(place.right - 3, place.bottom - 3)), HTBOTTOMRIGHT);
  EXPECT_EQ(SendMessageW(bar, WM_NCHITTEST, 0, MAKELPARAM(place.left + 50, y)), HTCLIENT);
  SendMessageW(thread->Hwnd(), WM_CLOSE, 0, 0);  // destroyed on its own thread, the bar with it
  thread->Quit();
}

}  // namespace
