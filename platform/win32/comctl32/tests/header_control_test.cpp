// The header control on its own, a child of a parent on the test's thread that records its
// notifications: items and their layout, HDM_LAYOUT, hit testing and refused changes.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/win32/comctl32/common_controls.h"
#include "platform/win32/comctl32/header_control.h"
#include "platform/win32/user32/tests/window_test_support.h"

namespace {

class HeaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    INITCOMMONCONTROLSEX icc{sizeof(INITCOMMONCONTROLSEX), ICC_LISTVIEW_CLASSES};
    ASSERT_TRUE(InitCommonControlsEx(&icc));
    parent = user32_test::MakeWindow(&handler, u"Header parent", nullptr, WS_POPUP);
    header = CreateWindowExW(0, WC_HEADERW, u"", WS_CHILD | HDS_BUTTONS, 0, 0, 400, 24, parent, nullptr, nullptr,
                             nullptr);
    ASSERT_NE(header, nullptr);
  }
  void TearDown() override { DestroyWindow(parent); }

  int Insert(WPARAM at, const char16_t* text, int width) {
    HDITEMW item{};
    item.mask = HDI_TEXT | HDI_WIDTH | HDI_FORMAT;
    item.pszText = const_cast<LPWSTR>(text);
    item.cxy = width;
    item.fmt = HDF_STRING | HDF_LEFT;
    return static_cast<int>(SendMessageW(header, HDM_INSERTITEMW, at, reinterpret_cast<LPARAM>(&item)));
  }
  RECT ItemRect(WPARAM index) {
    RECT r{};
    SendMessageW(header, HDM_GETITEMRECT, index, reinterpret_cast<LPARAM>(&r));
    return r;
  }
  std::u16string Text(WPARAM index) {
    WCHAR buffer[32] = {};
    HDITEMW item{};
    item.mask = HDI_TEXT;
    item.pszText = buffer;
    item.cchTextMax = 32;
    SendMessageW(header, HDM_GETITEMW, index, reinterpret_cast<LPARAM>(&item));
    return buffer;
  }
  HDHITTESTINFO Hit(POINT p) {
    HDHITTESTINFO info{};
    info.pt = p;
    SendMessageW(header, HDM_HITTEST, 0, reinterpret_cast<LPARAM>(&info));
    return info;
  }

  std::vector<UINT> heard;
  bool refuseChanges = false;
  user32_test::Handler handler = [this](HWND, UINT message, WPARAM, LPARAM lParam) -> std::optional<LRESULT> {
    if (message != WM_NOTIFY) return std::nullopt;
    UINT code = reinterpret_cast<NMHDR*>(lParam)->code;
    heard.push_back(code);
    return code == HDN_ITEMCHANGINGW && refuseChanges ? TRUE : 0;
  };
  HWND parent = nullptr;
  HWND header = nullptr;
};

TEST_F(HeaderTest, ItemsAreLaidOutLeftToRightInIndexOrder) {
  EXPECT_EQ(Insert(0, u"Name", 100), 0);
  EXPECT_EQ(Insert(7, u"Type", 80), 1) << "past the end means at the end";
  EXPECT_EQ(Insert(1, u"Size", 60), 1);
  EXPECT_EQ(SendMessageW(header, HDM_GETITEMCOUNT, 0, 0), 3);
  EXPECT_EQ(Text(1), u"Size");
  EXPECT_EQ(ItemRect(2).left, 160);
  EXPECT_EQ(ItemRect(2).right, 240);

  EXPECT_TRUE(SendMessageW(header, HDM_DELETEITEM, 1, 0));
  EXPECT_FALSE(SendMessageW(header, HDM_DELETEITEM, 5, 0));
  EXPECT_EQ(Text(1), u"Type");
  EXPECT_EQ(ItemRect(1).left, 100);
  RECT none{};
  EXPECT_FALSE(SendMessageW(header, HDM_GETITEMRECT, 2, reinterpret_cast<LPARAM>(&none)));

  // A text longer than the caller's buffer is cut and still ended.
  WCHAR small[3] = {u'x', u'x', u'x'};
  HDITEMW item{};
  item.mask = HDI_TEXT;
  item.pszText = small;
  item.cchTextMax = 3;
  SendMessageW(header, HDM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item));
  EXPECT_EQ(std::u16string(small), u"Na");
}

TEST_F(HeaderTest, LayoutPlacesTheHeaderAtTheTopAndTakesItsHeightOff) {
  RECT area{10, 20, 310, 220};
  WINDOWPOS pos{};
  HDLAYOUT layout{&area, &pos};
  EXPECT_TRUE(SendMessageW(header, HDM_LAYOUT, 0, reinterpret_cast<LPARAM>(&layout)));
  EXPECT_EQ(pos.hwnd, header);
  EXPECT_EQ(pos.x, 10);
  EXPECT_EQ(pos.y, 20);
  EXPECT_EQ(pos.cx, 300);
  EXPECT_GT(pos.cy, 12) << "taller than its font";
  EXPECT_EQ(area.top, 20 + pos.cy);

  SetWindowLongPtrW(header, GWL_STYLE, GetWindowLongPtrW(header, GWL_STYLE) | HDS_HIDDEN);
  RECT again{0, 0, 100, 100};
  layout = HDLAYOUT{&again, &pos};
  EXPECT_TRUE(SendMessageW(header, HDM_LAYOUT, 0, reinterpret_cast<LPARAM>(&layout)));
  EXPECT_EQ(pos.cy, 0) << "a hidden header takes no room";
  EXPECT_EQ(again.top, 0);
}

TEST_F(HeaderTest, HitTestingTellsItemsFromDividers) {
  Insert(0, u"A", 100);
  Insert(1, u"B", 50);
  struct Case {
    POINT p;
    UINT flags;
    int item;
  };
  const Case cases[] = {
      {{50, 10}, HHT_ONHEADER, 0},   {{98, 10}, HHT_ONDIVIDER, 0},  {{103, 10}, HHT_ONDIVIDER, 0},
      {{120, 10}, HHT_ONHEADER, 1},  {{300, 10}, HHT_NOWHERE, -1},  {{50, -2}, HHT_ABOVE, -1},
      {{-1, 10}, HHT_TOLEFT, -1},
  };
  for (const Case& c : cases) {
    HDHITTESTINFO hit = Hit(c.p);
    EXPECT_EQ(hit.flags, c.flags) << c.p.x << "," << c.p.y;
    EXPECT_EQ(hit.iItem, c.item) << c.p.x << "," << c.p.y;
  }
}

TEST_F(HeaderTest, TheParentMayRefuseAChange) {
  Insert(0, u"A", 100);
  HDITEMW wider{};
  wider.mask = HDI_WIDTH;
  wider.cxy = 150;
  refuseChanges = true;
  EXPECT_FALSE(SendMessageW(header, HDM_SETITEMW, 0, reinterpret_cast<LPARAM>(&wider)));
  EXPECT_EQ(ItemRect(0).right, 100);
  refuseChanges = false;
  heard.clear();
  EXPECT_TRUE(SendMessageW(header, HDM_SETITEMW, 0, reinterpret_cast<LPARAM>(&wider)));
  EXPECT_EQ(ItemRect(0).right, 150);
  EXPECT_EQ(heard, (std::vector<UINT>{HDN_ITEMCHANGINGW, HDN_ITEMCHANGEDW}));
}

}  // namespace
