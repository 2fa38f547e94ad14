// The list view and its header on a desk of their own: a popup parent on a pumping thread that
// records every notification the list sends and lets a test answer it. Sorting 10,000 items,
// hit testing, selection and state notifications, custom draw checked in the pixels, the
// scripted user's clicks, double clicks, drags and header clicks, what it tells a window of another
// program about its rows, and a screenshot to look at.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/machine/screenshot.h"
#include "platform/win32/comctl32/common_controls.h"
#include "platform/win32/comctl32/list_view.h"
#include "platform/win32/gdi32/bitmap_objects.h"
#include "platform/win32/gdi32/device_context.h"
#include "platform/win32/gdi32/gdi_objects.h"
#include "platform/win32/user32/input_injection.h"
#include "platform/win32/user32/mouse_input.h"
#include "platform/win32/user32/system_colors.h"
#include "platform/win32/user32/tests/window_test_support.h"
#include "platform/win32/user32/window_station.h"
#include "testkit/image_compare.h"
#include "testkit/list_view_reader.h"
#include "testkit/scripted_user.h"

namespace {

using platform::machine::CaptureWindow;
using platform::machine::ScreenImage;
using tdlink::testing::SaveForViewing;
using tdlink::testing::ScriptedUser;

constexpr UINT kRun = WM_APP + 1;  // lParam: a std::function<LRESULT()> to run on the desk's thread
constexpr LONG kListId = 1007;
constexpr RECT kDeskPlace{40, 30, 520, 330};

// What the parent heard.
struct Notice {
  HWND from = nullptr;
  UINT code = 0;
  int item = -1;
  int subItem = -1;
  POINT at{};
  UINT newState = 0;
  UINT oldState = 0;
  DWORD stage = 0;
};

Notice NoticeOf(const NMHDR* header) {
  Notice n;
  n.from = header->hwndFrom;
  n.code = header->code;
  switch (header->code) {
    case NM_CLICK:
    case NM_DBLCLK:
    case NM_RCLICK:
    case LVN_ITEMACTIVATE: {
      auto* nm = reinterpret_cast<const NMITEMACTIVATE*>(header);
      n.item = nm->iItem;
      n.subItem = nm->iSubItem;
      n.at = nm->ptAction;
      break;
    }
    case LVN_ITEMCHANGING:
    case LVN_ITEMCHANGED:
    case LVN_INSERTITEM:
    case LVN_DELETEITEM:
    case LVN_DELETEALLITEMS:
    case LVN_BEGINDRAG:
    case LVN_BEGINRDRAG:
    case LVN_COLUMNCLICK: {
      auto* nm = reinterpret_cast<const NMLISTVIEW*>(header);
      n.item = nm->iItem;
      n.subItem = nm->iSubItem;
      n.at = nm->ptAction;
      n.newState = nm->uNewState;
      n.oldState = nm->uOldState;
      break;
    }
    case NM_CUSTOMDRAW: {
      auto* nm = reinterpret_cast<const NMLVCUSTOMDRAW*>(header);
      n.stage = nm->nmcd.dwDrawStage;
      n.item = static_cast<int>(nm->nmcd.dwItemSpec);
      n.subItem = nm->iSubItem;
      break;
    }
    case LVN_KEYDOWN: n.item = reinterpret_cast<const NMLVKEYDOWN*>(header)->wVKey; break;
    case HDN_ITEMCLICKW:
    case HDN_ENDTRACKW:
    case HDN_BEGINTRACKW:
    case HDN_ITEMCHANGEDW: n.item = reinterpret_cast<const NMHEADERW*>(header)->iItem; break;
    default: break;
  }
  return n;
}

// A popup parent with a list view filling it, both on a pumping thread of their own.
class ListDesk {
 public:
  using Answer = std::function<std::optional<LRESULT>(NMHDR*)>;

  explicit ListDesk(DWORD listStyle, DWORD listExStyle = 0) {
    thread_ = user32_test::WindowThread::Pumping([this, listStyle, listExStyle] {
      INITCOMMONCONTROLSEX icc{sizeof(INITCOMMONCONTROLSEX), ICC_LISTVIEW_CLASSES};
      InitCommonControlsEx(&icc);
      parent_ = user32_test::MakeWindow(&handler_, u"List desk", nullptr, WS_POPUP | WS_VISIBLE);
      LONG width = kDeskPlace.right - kDeskPlace.left;
      LONG height = kDeskPlace.bottom - kDeskPlace.top;
      SetWindowPos(parent_, nullptr, kDeskPlace.left, kDeskPlace.top, width, height, SWP_NOZORDER);
      list_ = CreateWindowExW(listExStyle, WC_LISTVIEWW, u"", WS_CHILD | WS_VISIBLE | listStyle, 0, 0, width, height,
                              parent_, reinterpret_cast<HMENU>(static_cast<LONG_PTR>(kListId)), nullptr, nullptr);
      return parent_;
    });
  }
  ~ListDesk() {
    Run([this] { return static_cast<LRESULT>(DestroyWindow(parent_)); });
    thread_->Quit();
  }

  HWND List() const { return list_; }

  LRESULT Run(std::function<LRESULT()> work) { return SendMessageW(parent_, kRun, 0, reinterpret_cast<LPARAM>(&work)); }
  // A message to the list, sent from the desk's thread.
  LRESULT Send(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) {
    return Run([=, this] { return SendMessageW(list_, message, wParam, lParam); });
  }
  // Paints what is owed, forgets what was heard, then paints everything once more.
  void Paint() {
    Run([this] {
      RedrawWindow(parent_, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
      Forget();
      RedrawWindow(parent_, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
      return 0;
    });
  }

  void SetAnswer(Answer answer) {
    std::lock_guard<std::mutex> hold(lock_);
    answer_ = std::move(answer);
  }
  std::vector<Notice> Notices(UINT code) {
    std::lock_guard<std::mutex> hold(lock_);
    std::vector<Notice> some;
    for (const Notice& n : notices_) {
      if (n.code == code) some.push_back(n);
    }
    return some;
  }
  std::vector<UINT> Codes() {
    std::lock_guard<std::mutex> hold(lock_);
    std::vector<UINT> codes;
    for (const Notice& n : notices_) {
      if (n.code != NM_CUSTOMDRAW) codes.push_back(n.code);
    }
    return codes;
  }
  void Forget() {
    std::lock_guard<std::mutex> hold(lock_);
    notices_.clear();
  }

  // Columns "Name", "Size", "Type" of 150, 90, 120 pixels and `count` rows "Item i" / "i KB" / "File".
  void Fill(int count) {
    Run([this, count] {
      const char16_t* headings[] = {u"Name", u"Size", u"Type"};
      const int widths[] = {150, 90, 120};
      for (int c = 0; c < 3; ++c) {
        LVCOLUMNW column{};
        column.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_FMT;
        column.fmt = c == 1 ? LVCFMT_RIGHT : LVCFMT_LEFT;
        column.cx = widths[c];
        column.pszText = const_cast<LPWSTR>(headings[c]);
        SendMessageW(list_, LVM_INSERTCOLUMNW, static_cast<WPARAM>(c), reinterpret_cast<LPARAM>(&column));
      }
      for (int i = 0; i < count; ++i) AddRow(i, u"Item " + Number(i), Number(i) + u" KB", u"File");
      return 0;
    });
  }
  // On the desk's thread.
  void AddRow(LPARAM lParam, const std::u16string& name, const std::u16string& size, const std::u16string& type,
              int image = 0) {
    LVITEMW item{};
    item.mask = LVIF_TEXT | LVIF_PARAM | LVIF_IMAGE;
    item.iItem = static_cast<int>(SendMessageW(list_, LVM_GETITEMCOUNT, 0, 0));
    item.pszText = const_cast<LPWSTR>(name.c_str());
    item.lParam = lParam;
    item.iImage = image;
    auto at = static_cast<WPARAM>(SendMessageW(list_, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item)));
    SetText(at, 1, size);
    SetText(at, 2, type);
  }
  void SetText(WPARAM item, int subItem, const std::u16string& text) {
    LVITEMW sub{};
    sub.iSubItem = subItem;
    sub.pszText = const_cast<LPWSTR>(text.c_str());
    SendMessageW(list_, LVM_SETITEMTEXTW, item, reinterpret_cast<LPARAM>(&sub));
  }
  std::u16string Text(int item, int subItem) {
    std::u16string text;
    Run([&] {
      WCHAR buffer[64] = {};
      LVITEMW get{};
      get.iSubItem = subItem;
      get.pszText = buffer;
      get.cchTextMax = 64;
      SendMessageW(list_, LVM_GETITEMTEXTW, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(&get));
      text = buffer;
      return 0;
    });
    return text;
  }
  RECT ItemRect(int item, int code = LVIR_BOUNDS) {
    RECT r{};
    r.left = code;
    Send(LVM_GETITEMRECT, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(&r));
    return r;
  }
  // A point of the list's client area on the screen.
  POINT OnScreen(POINT client) {
    Run([&] { return static_cast<LRESULT>(ClientToScreen(list_, &client)); });
    return client;
  }
  POINT RowCentre(int item) {
    RECT r = ItemRect(item, LVIR_LABEL);
    return OnScreen(POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2});
  }
  UINT State(int item) { return static_cast<UINT>(Send(LVM_GETITEMSTATE, static_cast<WPARAM>(item), 0xFFFF)); }

  static std::u16string Number(int value) {
    std::string digits = std::to_string(value);
    return std::u16string(digits.begin(), digits.end());
  }

 private:
  std::optional<LRESULT> Take(HWND, UINT message, WPARAM, LPARAM lParam) {
    if (message == kRun) return (*reinterpret_cast<std::function<LRESULT()>*>(lParam))();
    if (message != WM_NOTIFY) return std::nullopt;
    auto* header = reinterpret_cast<NMHDR*>(lParam);
    Answer answer;
    {
      std::lock_guard<std::mutex> hold(lock_);
      notices_.push_back(NoticeOf(header));
      answer = answer_;
    }
    std::optional<LRESULT> given = answer ? answer(header) : std::nullopt;
    return given.value_or(0);
  }

  std::mutex lock_;
  std::vector<Notice> notices_;
  Answer answer_;
  HWND parent_ = nullptr;
  HWND list_ = nullptr;
  user32_test::Handler handler_ = [this](HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    return Take(hwnd, message, wParam, lParam);
  };
  std::unique_ptr<user32_test::WindowThread> thread_;
};

class ListViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::win32::user32::WindowStation::OfComputer().SetScreenSize(640, 400);
    SetCursorPos(639, 399);
  }
};

// ---- sorting ----

int CALLBACK CompareParams(LPARAM a, LPARAM b, LPARAM counter) {
  ++*reinterpret_cast<long*>(counter);
  return a < b ? -1 : a > b ? 1 : 0;
}

TEST_F(ListViewTest, SortsTenThousandItemsByACallbackInLogLinearCalls) {
  ListDesk desk(LVS_REPORT);
  constexpr int kCount = 10000;
  // Rows inserted in a scrambled order: row i holds value (i * 7919) % kCount in lParam and text.
  desk.Run([&] {
    LVCOLUMNW column{};
    column.mask = LVCF_TEXT | LVCF_WIDTH;
    column.cx = 120;
    column.pszText = const_cast<LPWSTR>(u"Value");
    SendMessageW(desk.List(), LVM_INSERTCOLUMNW, 0, reinterpret_cast<LPARAM>(&column));
    for (int i = 0; i < kCount; ++i) {
      int value = static_cast<int>((static_cast<long>(i) * 7919) % kCount);
      desk.AddRow(value, ListDesk::Number(value), u"", u"");
    }
    return 0;
  });
  ASSERT_EQ(desk.Send(LVM_GETITEMCOUNT), kCount);
  // The item holding value 0 is selected and focused; both go along with it.
  desk.Run([&] {
    LVFINDINFOW find{};
    find.flags = LVFI_PARAM;
    find.lParam = 0;
    auto at = SendMessageW(desk.List(), LVM_FINDITEMW, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&find));
    LVITEMW state{};
    state.state = state.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    return SendMessageW(desk.List(), LVM_SETITEMSTATE, static_cast<WPARAM>(at), reinterpret_cast<LPARAM>(&state));
  });

  long calls = 0;
  EXPECT_TRUE(desk.Send(LVM_SORTITEMS, reinterpret_cast<WPARAM>(&calls), reinterpret_cast<LPARAM>(&CompareParams)));
  EXPECT_LE(calls, static_cast<long>(kCount * std::ceil(std::log2(kCount)))) << "no quadratic sorting";
  bool inOrder = true;
  desk.Run([&] {
    for (int i = 0; i < kCount && inOrder; ++i) {
      LVITEMW item{};
      item.mask = LVIF_PARAM;
      item.iItem = i;
      SendMessageW(desk.List(), LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item));
      inOrder = item.lParam == i;
    }
    return 0;
  });
  EXPECT_TRUE(inOrder);
  EXPECT_EQ(desk.Text(4321, 0), u"4321") << "texts move with their items";
  EXPECT_EQ(desk.Send(LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED), 0);
  EXPECT_EQ(desk.Send(LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_FOCUSED), 0);
}

struct ByTextContext {
  HWND list;
};

int CALLBACK CompareTextsAtIndexes(LPARAM first, LPARAM second, LPARAM context) {
  HWND list = reinterpret_cast<ByTextContext*>(context)->list;
  WCHAR a[32] = {};
  WCHAR b[32] = {};
  LVITEMW get{};
  get.pszText = a;
  get.cchTextMax = 32;
  SendMessageW(list, LVM_GETITEMTEXTW, static_cast<WPARAM>(first), reinterpret_cast<LPARAM>(&get));
  get.pszText = b;
  SendMessageW(list, LVM_GETITEMTEXTW, static_cast<WPARAM>(second), reinterpret_cast<LPARAM>(&get));
  return std::u16string(a).compare(b);
}

int CALLBACK AlwaysFirst(LPARAM, LPARAM, LPARAM) { return -1; }
int CALLBACK AlwaysEqual(LPARAM, LPARAM, LPARAM) { return 0; }

TEST_F(ListViewTest, SortItemsExComparesByTheIndexesItemsHadBeforeTheSort) {
  ListDesk desk(LVS_REPORT);
  desk.Run([&] {
    LVCOLUMNW column{};
    column.mask = LVCF_WIDTH;
    column.cx = 100;
    SendMessageW(desk.List(), LVM_INSERTCOLUMNW, 0, reinterpret_cast<LPARAM>(&column));
    for (const char16_t* name : {u"delta", u"alpha", u"echo", u"charlie", u"bravo"}) desk.AddRow(0, name, u"", u"");
    return 0;
  });
  ByTextContext context{desk.List()};
  EXPECT_TRUE(desk.Send(LVM_SORTITEMSEX, reinterpret_cast<WPARAM>(&context), reinterpret_cast<LPARAM>(&CompareTextsAtIndexes)));
  std::vector<std::u16string> order;
  for (int i = 0; i < 5; ++i) order.push_back(desk.Text(i, 0));
  EXPECT_EQ(order, (std::vector<std::u16string>{u"alpha", u"bravo", u"charlie", u"delta", u"echo"}));
}

TEST_F(ListViewTest, ComparisonsThatContradictThemselvesOrEqualEverythingKeepEveryItem) {
  // "Every empty text first" comparisons answer -1 both ways round; the sort must stay in bounds.
  for (PFNLVCOMPARE compare : {&AlwaysFirst, &AlwaysEqual}) {
    ListDesk desk(LVS_REPORT);
    desk.Fill(37);
    EXPECT_TRUE(desk.Send(LVM_SORTITEMS, 0, reinterpret_cast<LPARAM>(compare)));
    std::vector<bool> seen(37, false);
    desk.Run([&] {
      for (int i = 0; i < 37; ++i) {
        LVITEMW item{};
        item.mask = LVIF_PARAM;
        item.iItem = i;
        SendMessageW(desk.List(), LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item));
        if (item.lParam >= 0 && item.lParam < 37) seen[static_cast<size_t>(item.lParam)] = true;
      }
      return 0;
    });
    EXPECT_EQ(std::count(seen.begin(), seen.end(), true), 37);
    if (compare == &AlwaysEqual) {
      EXPECT_EQ(desk.Text(5, 0), u"Item 5") << "equal items keep their order";
    }
  }
  ListDesk desk(LVS_REPORT);
  EXPECT_FALSE(desk.Send(LVM_SORTITEMS, 0, 0)) << "no comparison, no sort";
}

// ---- hit testing and geometry ----

LVHITTESTINFO HitAt(ListDesk& desk, POINT p, UINT message = LVM_HITTEST) {
  LVHITTESTINFO info{};
  info.pt = p;
  desk.Send(message, 0, reinterpret_cast<LPARAM>(&info));
  return info;
}

TEST_F(ListViewTest, HitTestingFindsTheRowUnderAPointAsTheListScrolls) {
  ListDesk desk(LVS_REPORT, 0);
  desk.Fill(200);
  desk.Send(LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_FULLROWSELECT, LVS_EX_FULLROWSELECT);
  RECT row5 = desk.ItemRect(5);
  RECT row6 = desk.ItemRect(6);
  ASSERT_GT(row5.bottom, row5.top);
  EXPECT_EQ(row6.top, row5.bottom) << "rows follow one another";
  EXPECT_GT(desk.ItemRect(0).top, 0) << "the first row starts below the header";

  LVHITTESTINFO onLabel = HitAt(desk, POINT{20, (row5.top + row5.bottom) / 2});
  EXPECT_EQ(onLabel.iItem, 5);
  EXPECT_EQ(onLabel.flags, LVHT_ONITEMLABEL);
  LVHITTESTINFO onSize = HitAt(desk, POINT{200, row5.top}, LVM_SUBITEMHITTEST);
  EXPECT_EQ(onSize.iItem, 5);
  EXPECT_EQ(onSize.iSubItem, 1);
  EXPECT_NE(onSize.flags & LVHT_ONITEM, 0u);
  EXPECT_EQ(HitAt(desk, POINT{420, row5.top}).iItem, -1) << "past the last column";
  EXPECT_EQ(HitAt(desk, POINT{20, -3}).flags, LVHT_ABOVE);
  EXPECT_EQ(HitAt(desk, POINT{20, 2}).iItem, -1) << "the header is no row";

  // Row 150 brought into view: the rows under the points are 150 and its neighbours.
  EXPECT_TRUE(desk.Send(LVM_ENSUREVISIBLE, 150, FALSE));
  auto top = static_cast<int>(desk.Send(LVM_GETTOPINDEX));
  auto perPage = static_cast<int>(desk.Send(LVM_GETCOUNTPERPAGE));
  EXPECT_GE(150, top);
  EXPECT_LT(150, top + perPage);
  RECT r150 = desk.ItemRect(150);
  EXPECT_EQ(HitAt(desk, POINT{20, r150.top + 1}).iItem, 150);
  RECT first = desk.ItemRect(top);
  EXPECT_EQ(first.top, row5.top - 5 * (row5.bottom - row5.top)) << "the top row sits where row 0 did";

  // Scrolling past the end stops at the last page.
  desk.Send(WM_VSCROLL, SB_BOTTOM);
  EXPECT_EQ(desk.Send(LVM_GETTOPINDEX), 200 - perPage);
  desk.Send(WM_VSCROLL, SB_LINEDOWN);
  EXPECT_EQ(desk.Send(LVM_GETTOPINDEX), 200 - perPage);
  desk.Send(WM_VSCROLL, SB_TOP);
  EXPECT_EQ(desk.Send(LVM_GETTOPINDEX), 0);
  EXPECT_NE(GetWindowLongPtrW(desk.List(), GWL_STYLE) & WS_VSCROLL, 0) << "a vertical scroll bar shows";
}

TEST_F(ListViewTest, WithoutFullRowSelectionOnlyTheFirstColumnIsTheItem) {
  ListDesk desk(LVS_REPORT);
  desk.Fill(3);
  RECT row = desk.ItemRect(1);
  EXPECT_EQ(HitAt(desk, POINT{200, row.top + 1}).iItem, -1);
  EXPECT_EQ(HitAt(desk, POINT{200, row.top + 1}, LVM_SUBITEMHITTEST).iItem, 1);
  EXPECT_EQ(HitAt(desk, POINT{10, row.top + 1}).iItem, 1);
}

TEST_F(ListViewTest, AutoSizedColumnsFitTheirTextsAndTheLastOneTheRestOfTheView) {
  ListDesk desk(LVS_REPORT);
  desk.Fill(12);
  auto widest = static_cast<LONG>(desk.Send(LVM_GETSTRINGWIDTHW, 0, reinterpret_cast<LPARAM>(u"Item 11")));
  ASSERT_GT(widest, 0);
  EXPECT_TRUE(desk.Send(LVM_SETCOLUMNWIDTH, 0, MAKELPARAM(static_cast<WORD>(LVSCW_AUTOSIZE), 0)));
  auto fitted = static_cast<LONG>(desk.Send(LVM_GETCOLUMNWIDTH, 0));
  EXPECT_GT(fitted, widest);
  EXPECT_LT(fitted, widest + 20);
  EXPECT_TRUE(desk.Send(LVM_SETCOLUMNWIDTH, 2, MAKELPARAM(static_cast<WORD>(LVSCW_AUTOSIZE_USEHEADER), 0)));
  RECT client{};
  desk.Run([&] { return static_cast<LRESULT>(GetClientRect(desk.List(), &client)); });
  EXPECT_EQ(desk.ItemRect(0).right, client.right);
  EXPECT_FALSE(desk.Send(LVM_SETCOLUMNWIDTH, 3, 50)) << "no such column";
}

// ---- state, selection and the notifications of the items ----

TEST_F(ListViewTest, StateChangesAreNotifiedAndMayBeRefused) {
  ListDesk desk(LVS_REPORT);
  desk.Fill(5);
  desk.Forget();
  LVITEMW select{};
  select.state = select.stateMask = LVIS_SELECTED;
  EXPECT_TRUE(desk.Send(LVM_SETITEMSTATE, 2, reinterpret_cast<LPARAM>(&select)));
  std::vector<Notice> changed = desk.Notices(LVN_ITEMCHANGED);
  ASSERT_EQ(changed.size(), 1u);
  EXPECT_EQ(changed[0].item, 2);
  EXPECT_EQ(changed[0].newState, LVIS_SELECTED);
  EXPECT_EQ(changed[0].oldState, 0u);

  desk.SetAnswer([](NMHDR* h) -> std::optional<LRESULT> {
    if (h->code == LVN_ITEMCHANGING) return TRUE;
    return std::nullopt;
  });
  EXPECT_FALSE(desk.Send(LVM_SETITEMSTATE, 3, reinterpret_cast<LPARAM>(&select)));
  EXPECT_EQ(desk.State(3), 0u) << "the parent refused";
  desk.SetAnswer(nullptr);

  EXPECT_TRUE(desk.Send(LVM_SETITEMSTATE, 4, reinterpret_cast<LPARAM>(&select)));
  EXPECT_EQ(desk.Send(LVM_GETSELECTEDCOUNT), 2);
  std::vector<LRESULT> walked;
  for (LRESULT i = desk.Send(LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED); i >= 0;
       i = desk.Send(LVM_GETNEXTITEM, static_cast<WPARAM>(i), LVNI_SELECTED)) {
    walked.push_back(i);
  }
  EXPECT_EQ(walked, (std::vector<LRESULT>{2, 4}));
  EXPECT_EQ(desk.Send(LVM_GETNEXTITEM, 2, LVNI_BELOW), 3);
  EXPECT_EQ(desk.Send(LVM_GETNEXTITEM, 2, LVNI_ABOVE | LVNI_SELECTED), -1);

  // All items at once (-1); then a single-selection list keeps one.
  LVITEMW clear{};
  clear.stateMask = LVIS_SELECTED;
  EXPECT_TRUE(desk.Send(LVM_SETITEMSTATE, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&clear)));
  EXPECT_EQ(desk.Send(LVM_GETSELECTEDCOUNT), 0);
  SetWindowLongPtrW(desk.List(), GWL_STYLE, GetWindowLongPtrW(desk.List(), GWL_STYLE) | LVS_SINGLESEL);
  desk.Send(LVM_SETITEMSTATE, 1, reinterpret_cast<LPARAM>(&select));
  desk.Send(LVM_SETITEMSTATE, 3, reinterpret_cast<LPARAM>(&select));
  EXPECT_EQ(desk.Send(LVM_GETSELECTEDCOUNT), 1);
  EXPECT_EQ(desk.State(3), LVIS_SELECTED);
}

TEST_F(ListViewTest, InsertingAndDeletingTellTheParentWhichItems) {
  ListDesk desk(LVS_REPORT);
  desk.Fill(4);
  std::vector<Notice> inserted = desk.Notices(LVN_INSERTITEM);
  ASSERT_EQ(inserted.size(), 4u);
  EXPECT_EQ(inserted[3].item, 3);
  desk.Forget();
  EXPECT_TRUE(desk.Send(LVM_DELETEITEM, 1));
  ASSERT_EQ(desk.Notices(LVN_DELETEITEM).size(), 1u);
  EXPECT_EQ(desk.Notices(LVN_DELETEITEM)[0].item, 1);
  EXPECT_EQ(desk.Text(1, 0), u"Item 2");
  EXPECT_FALSE(desk.Send(LVM_DELETEITEM, 7));

  // Answered 0, LVN_DELETEALLITEMS is followed by one LVN_DELETEITEM per item; answered TRUE, not.
  desk.Forget();
  EXPECT_TRUE(desk.Send(LVM_DELETEALLITEMS));
  EXPECT_EQ(desk.Codes(), (std::vector<UINT>{LVN_DELETEALLITEMS, LVN_DELETEITEM, LVN_DELETEITEM, LVN_DELETEITEM}));
  EXPECT_EQ(desk.Send(LVM_GETITEMCOUNT), 0);
  desk.Run([&] {
    desk.AddRow(0, u"x", u"", u"");
    desk.AddRow(1, u"y", u"", u"");
    return 0;
  });
  desk.SetAnswer([](NMHDR* h) -> std::optional<LRESULT> {
    if (h->code == LVN_DELETEALLITEMS) return TRUE;
    return std::nullopt;
  });
  desk.Forget();
  desk.Send(LVM_DELETEALLITEMS);
  EXPECT_EQ(desk.Codes(), (std::vector<UINT>{LVN_DELETEALLITEMS}));
}

TEST_F(ListViewTest, CallbackTextsAreAskedFromTheParent) {
  ListDesk desk(LVS_REPORT);
  desk.SetAnswer([](NMHDR* h) -> std::optional<LRESULT> {
    if (h->code != LVN_GETDISPINFOW) return std::nullopt;
    auto* info = reinterpret_cast<NMLVDISPINFOW*>(h);
    static const char16_t kText[] = u"asked";
    if ((info->item.mask & LVIF_TEXT) != 0) info->item.pszText = const_cast<LPWSTR>(kText);
    return 0;
  });
  desk.Run([&] {
    LVITEMW item{};
    item.mask = LVIF_TEXT;
    item.pszText = LPSTR_TEXTCALLBACKW;
    return SendMessageW(desk.List(), LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
  });
  EXPECT_EQ(desk.Text(0, 0), u"asked");
}

TEST_F(ListViewTest, FindsItemsByParameterAndByText) {
  ListDesk desk(LVS_REPORT);
  desk.Fill(12);
  auto find = [&](UINT flags, const char16_t* text, LPARAM param, LONG_PTR start) {
    LVFINDINFOW info{};
    info.flags = flags;
    info.psz = text;
    info.lParam = param;
    return desk.Send(LVM_FINDITEMW, static_cast<WPARAM>(start), reinterpret_cast<LPARAM>(&info));
  };
  EXPECT_EQ(find(LVFI_PARAM, nullptr, 7, -1), 7);
  EXPECT_EQ(find(LVFI_STRING, u"item 10", 0, -1), 10) << "texts match whatever their case";
  EXPECT_EQ(find(LVFI_STRING, u"Item 1", 0, -1), 1) << "a whole text, not its start";
  EXPECT_EQ(find(LVFI_PARTIAL | LVFI_STRING, u"Item 1", 0, 1), 10) << "the search starts after `start`";
  EXPECT_EQ(find(LVFI_PARAM, nullptr, 2, 5), -1);
  EXPECT_EQ(find(LVFI_PARAM | LVFI_WRAP, nullptr, 2, 5), 2);
}

TEST_F(ListViewTest, KeysMoveTheFocusAndTheSelectionAfterTellingTheParent) {
  ListDesk desk(LVS_REPORT);
  desk.Fill(30);
  desk.Send(WM_KEYDOWN, VK_DOWN);
  EXPECT_EQ(desk.State(0), LVIS_SELECTED | LVIS_FOCUSED) << "the first press takes the first item";
  desk.Send(WM_KEYDOWN, VK_DOWN);
  EXPECT_EQ(desk.State(1), LVIS_SELECTED | LVIS_FOCUSED);
  EXPECT_EQ(desk.State(0), 0u);
  desk.Send(WM_KEYDOWN, VK_END);
  EXPECT_EQ(desk.Send(LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_FOCUSED), 29);
  EXPECT_GT(desk.Send(LVM_GETTOPINDEX), 0) << "the focused item was scrolled into view";
  desk.Send(WM_KEYDOWN, VK_HOME);
  EXPECT_EQ(desk.Send(LVM_GETTOPINDEX), 0);
  std::vector<Notice> keys = desk.Notices(LVN_KEYDOWN);
  ASSERT_EQ(keys.size(), 4u);
  EXPECT_EQ(keys[2].item, VK_END);
}

// ---- painting ----

TEST_F(ListViewTest, PaintsOnlyTheRowsInView) {
  ListDesk desk(LVS_REPORT);
  desk.Fill(10000);
  desk.SetAnswer([](NMHDR* h) -> std::optional<LRESULT> {
    if (h->code == NM_CUSTOMDRAW && reinterpret_cast<NMCUSTOMDRAW*>(h)->dwDrawStage == CDDS_PREPAINT) {
      return CDRF_NOTIFYITEMDRAW;
    }
    return std::nullopt;
  });
  desk.Paint();
  auto perPage = static_cast<size_t>(desk.Send(LVM_GETCOUNTPERPAGE));
  size_t items = 0;
  for (const Notice& n : desk.Notices(NM_CUSTOMDRAW)) items += n.stage == CDDS_ITEMPREPAINT ? 1 : 0;
  EXPECT_GE(items, perPage);
  EXPECT_LE(items, perPage + 1) << "a partly shown last row at most";
}

// A COLORREF (0x00BBGGRR) as a screenshot's pixel (0x00RRGGBB).
DWORD PixelOf(COLORREF color) { return (color & 0xFF) << 16 | (color & 0xFF00) | (color >> 16 & 0xFF); }

DWORD PixelIn(const ScreenImage& image, const RECT& r, LONG dx) { return image.At(r.right - dx, (r.top + r.bottom) / 2); }

void CheckCustomDrawColours(DWORD buffering) {
  ListDesk desk(LVS_REPORT);
  desk.Fill(8);
  desk.Send(LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_DOUBLEBUFFER, buffering);
  // Row 2 red through its item stage; cell (4, column 1) green through its sub-item stage.
  desk.SetAnswer([](NMHDR* h) -> std::optional<LRESULT> {
    if (h->code != NM_CUSTOMDRAW) return std::nullopt;
    auto* cd = reinterpret_cast<NMLVCUSTOMDRAW*>(h);
    switch (cd->nmcd.dwDrawStage) {
      case CDDS_PREPAINT: return CDRF_NOTIFYITEMDRAW;
      case CDDS_ITEMPREPAINT:
        if (cd->nmcd.dwItemSpec == 2) {
          cd->clrTextBk = RGB(255, 0, 0);
          return CDRF_NEWFONT;
        }
        return cd->nmcd.dwItemSpec == 4 ? CDRF_NOTIFYSUBITEMDRAW : CDRF_DODEFAULT;
      case CDDS_ITEMPREPAINT | CDDS_SUBITEM:
        if (cd->iSubItem != 1) return CDRF_DODEFAULT;
        cd->clrTextBk = RGB(0, 200, 0);
        return CDRF_NEWFONT;
      default: return CDRF_DODEFAULT;
    }
  });
  desk.Paint();
  ScreenImage window;
  ASSERT_TRUE(CaptureWindow(GetParent(desk.List()), &window));
  SaveForViewing(window, "list_view_custom_draw.png");
  RECT row1 = desk.ItemRect(1);
  RECT row2 = desk.ItemRect(2);
  RECT row4 = desk.ItemRect(4);
  EXPECT_EQ(PixelIn(window, row2, 5), 0xFF0000u) << "row 2 is red to its end";
  EXPECT_EQ(window.At(145, (row2.top + row2.bottom) / 2), 0xFF0000u);
  EXPECT_EQ(PixelIn(window, row1, 5), 0xFFFFFFu) << "row 1 keeps the window colour";
  EXPECT_EQ(window.At(230, row4.top + 1), 0x00C800u) << "cell (4, 1) is green";
  EXPECT_EQ(window.At(145, row4.top + 1), 0xFFFFFFu) << "cell (4, 0) is not";
  EXPECT_EQ(window.At(300, row4.top + 1), 0xFFFFFFu) << "nor cell (4, 2)";
  size_t subItemStages = 0;
  for (const Notice& n : desk.Notices(NM_CUSTOMDRAW)) {
    subItemStages += n.stage == (CDDS_ITEMPREPAINT | CDDS_SUBITEM) && n.item == 4 ? 1 : 0;
  }
  EXPECT_EQ(subItemStages, 3u) << "one sub-item stage per column of row 4";
}

TEST_F(ListViewTest, CustomDrawColoursARowAndACellAsTheParentSays) {
  CheckCustomDrawColours(0);
  SCOPED_TRACE("through a memory bitmap");
  CheckCustomDrawColours(LVS_EX_DOUBLEBUFFER);
}

TEST_F(ListViewTest, ASelectedRowShowsTheHighlightAcrossTheRowWithFullRowSelection) {
  ListDesk desk(LVS_REPORT | LVS_SHOWSELALWAYS);
  desk.Fill(5);
  desk.Send(LVM_SETEXTENDEDLISTVIEWSTYLE, 0, LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES);
  LVITEMW select{};
  select.state = select.stateMask = LVIS_SELECTED;
  desk.Send(LVM_SETITEMSTATE, 3, reinterpret_cast<LPARAM>(&select));
  desk.Paint();
  ScreenImage window;
  ASSERT_TRUE(CaptureWindow(GetParent(desk.List()), &window));
  RECT row3 = desk.ItemRect(3);
  // Without the focus a kept selection is drawn in the face colour.
  EXPECT_EQ(window.At(300, row3.top + 2), PixelOf(GetSysColor(COLOR_3DFACE)));
  EXPECT_EQ(window.At(300, desk.ItemRect(1).top + 2), 0xFFFFFFu);
}

// ---- the scripted user's mouse ----

TEST_F(ListViewTest, ItTellsAnotherWindowItsHeadingsAndRows) {
  ListDesk desk(LVS_REPORT);
  desk.Fill(3);
  desk.Run([&] {
    LVITEMW selected{};
    selected.stateMask = LVIS_SELECTED;
    selected.state = LVIS_SELECTED;
    return SendMessageW(desk.List(), LVM_SETITEMSTATE, 1, reinterpret_cast<LPARAM>(&selected));
  });
  std::optional<tdlink::testing::ListViewContents> told = tdlink::testing::ReadListView(desk.List());
  ASSERT_TRUE(told.has_value());
  EXPECT_EQ(told->headings, (std::vector<std::u16string>{u"Name", u"Size", u"Type"}));
  ASSERT_EQ(told->rows.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const tdlink::testing::ListViewRow& row = told->rows[static_cast<size_t>(i)];
    EXPECT_EQ(row.texts, (std::vector<std::u16string>{u"Item " + ListDesk::Number(i), ListDesk::Number(i) + u" KB", u"File"}));
    EXPECT_EQ(row.state & LVIS_SELECTED, i == 1 ? LVIS_SELECTED : 0u);
    EXPECT_EQ(row.Centre().x, desk.RowCentre(i).x) << "the label's place on the screen";
    EXPECT_EQ(row.Centre().y, desk.RowCentre(i).y);
  }
  // A window that is no list view tells nothing.
  EXPECT_FALSE(tdlink::testing::ReadListView(GetParent(desk.List())).has_value());
}

TEST_F(ListViewTest, TheScriptedUsersClickDoubleClickAndDragReachTheParent) {
  ListDesk desk(LVS_REPORT);
  desk.Fill(20);
  desk.Send(LVM_SETEXTENDEDLISTVIEWSTYLE, 0, LVS_EX_FULLROWSELECT);
  ScriptedUser user;
  desk.Forget();

  ASSERT_TRUE(user.Click(desk.RowCentre(1))) << user.LastError();
  std::vector<Notice> clicks = desk.Notices(NM_CLICK);
  ASSERT_EQ(clicks.size(), 1u);
  EXPECT_EQ(clicks[0].item, 1);
  EXPECT_EQ(clicks[0].from, desk.List());
  EXPECT_EQ(desk.State(1), LVIS_SELECTED | LVIS_FOCUSED);
  desk.Paint();
  ScreenImage window;
  ASSERT_TRUE(CaptureWindow(GetParent(desk.List()), &window));
  RECT row1 = desk.ItemRect(1);
  EXPECT_EQ(window.At(300, row1.top + 2), PixelOf(GetSysColor(COLOR_HIGHLIGHT))) << "the focused list's selection";

  desk.Forget();
  ASSERT_TRUE(user.DoubleClick(desk.RowCentre(2))) << user.LastError();
  std::vector<Notice> doubles = desk.Notices(NM_DBLCLK);
  ASSERT_EQ(doubles.size(), 1u);
  EXPECT_EQ(doubles[0].item, 2);
  EXPECT_EQ(desk.State(1), 0u);

  desk.Forget();
  POINT from = desk.RowCentre(3);
  ASSERT_TRUE(user.Drag(from, POINT{from.x + 30, from.y + 40})) << user.LastError();
  std::vector<Notice> drags = desk.Notices(LVN_BEGINDRAG);
  ASSERT_EQ(drags.size(), 1u);
  EXPECT_EQ(drags[0].item, 3);
  EXPECT_EQ(desk.OnScreen(drags[0].at).x, from.x) << "the drag starts where the button went down";
  EXPECT_TRUE(desk.Notices(NM_CLICK).empty()) << "a drag is no click";

  desk.Forget();
  ASSERT_TRUE(user.RightClick(desk.RowCentre(5))) << user.LastError();
  std::vector<Notice> rights = desk.Notices(NM_RCLICK);
  ASSERT_EQ(rights.size(), 1u);
  EXPECT_EQ(rights[0].item, 5);
  EXPECT_EQ(desk.State(5), LVIS_SELECTED | LVIS_FOCUSED);

  // A move of a few pixels with the button down stays a click.
  desk.Forget();
  POINT near = desk.RowCentre(6);
  ASSERT_TRUE(user.Drag(near, POINT{near.x + 2, near.y + 2})) << user.LastError();
  EXPECT_EQ(desk.Notices(NM_CLICK).size(), 1u);
  EXPECT_TRUE(desk.Notices(LVN_BEGINDRAG).empty());
}

TEST_F(ListViewTest, ShiftAndControlClicksExtendAndToggleTheSelection) {
  ListDesk desk(LVS_REPORT);
  desk.Fill(10);
  ScriptedUser user;
  ASSERT_TRUE(user.Click(desk.RowCentre(2))) << user.LastError();
  INPUT shift{};
  shift.type = INPUT_KEYBOARD;
  shift.ki.wVk = VK_SHIFT;
  platform::win32::user32::WaitInputFinished(platform::win32::user32::InjectInput({shift}), 60000);
  ASSERT_TRUE(user.Click(desk.RowCentre(5))) << user.LastError();
  shift.ki.dwFlags = KEYEVENTF_KEYUP;
  platform::win32::user32::WaitInputFinished(platform::win32::user32::InjectInput({shift}), 60000);
  EXPECT_EQ(desk.Send(LVM_GETSELECTEDCOUNT), 4) << "rows 2 to 5";
  EXPECT_EQ(desk.Send(LVM_GETSELECTIONMARK), 2);
}

TEST_F(ListViewTest, HeaderClicksBecomeColumnClicksAndItsDividerResizesTheColumn) {
  ListDesk desk(LVS_REPORT);
  desk.Fill(3);
  auto header = reinterpret_cast<HWND>(desk.Send(LVM_GETHEADER));
  ASSERT_NE(header, nullptr);
  RECT sizeItem{};
  desk.Run([&] { return SendMessageW(header, HDM_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&sizeItem)); });
  POINT centre{(sizeItem.left + sizeItem.right) / 2, (sizeItem.top + sizeItem.bottom) / 2};
  ScriptedUser user;
  ASSERT_TRUE(user.Click(desk.OnScreen(centre))) << user.LastError();
  std::vector<Notice> columnClicks = desk.Notices(LVN_COLUMNCLICK);
  ASSERT_EQ(columnClicks.size(), 1u);
  EXPECT_EQ(columnClicks[0].subItem, 1);
  EXPECT_EQ(desk.Notices(HDN_ITEMCLICKW).size(), 1u) << "the header's own notification reaches the parent too";

  // The divider between "Name" and "Size" dragged 40 pixels to the right.
  POINT divider = desk.OnScreen(POINT{sizeItem.left, centre.y});
  ASSERT_TRUE(user.Drag(divider, POINT{divider.x + 40, divider.y})) << user.LastError();
  EXPECT_EQ(desk.Send(LVM_GETCOLUMNWIDTH, 0), 190);
  ASSERT_EQ(desk.Notices(HDN_ENDTRACKW).size(), 1u);
  EXPECT_EQ(desk.Notices(HDN_ENDTRACKW)[0].item, 0);
  EXPECT_EQ(desk.ItemRect(0).right, 190 + 90 + 120) << "the rows follow the columns";

  // A parent that refuses the track keeps the width.
  desk.SetAnswer([](NMHDR* h) -> std::optional<LRESULT> {
    if (h->code == HDN_BEGINTRACKW) return TRUE;
    return std::nullopt;
  });
  POINT moved = desk.OnScreen(POINT{190, centre.y});
  ASSERT_TRUE(user.Drag(moved, POINT{moved.x - 60, moved.y})) << user.LastError();
  EXPECT_EQ(desk.Send(LVM_GETCOLUMNWIDTH, 0), 190);
}

TEST_F(ListViewTest, TheWheelScrollsThreeRowsANotch) {
  ListDesk desk(LVS_REPORT);
  desk.Fill(100);
  ScriptedUser user;
  ASSERT_TRUE(user.Click(desk.RowCentre(0))) << user.LastError();
  ASSERT_TRUE(user.Wheel(-2)) << user.LastError();
  EXPECT_EQ(desk.Send(LVM_GETTOPINDEX), 6);
  ASSERT_TRUE(user.Wheel(1)) << user.LastError();
  EXPECT_EQ(desk.Send(LVM_GETTOPINDEX), 3);
}

TEST_F(ListViewTest, ClicksOnTheScrollBarScrollByARowAndByAPage) {
  ListDesk desk(LVS_REPORT);
  desk.Fill(100);
  auto perPage = static_cast<int>(desk.Send(LVM_GETCOUNTPERPAGE));
  RECT client{};
  desk.Run([&] { return static_cast<LRESULT>(GetClientRect(desk.List(), &client)); });
  // The bar lies right of the client area: its down arrow at the bottom, the track above it.
  ScriptedUser user;
  ASSERT_TRUE(user.Click(desk.OnScreen(POINT{client.right + 8, client.bottom - 8}))) << user.LastError();
  EXPECT_EQ(desk.Send(LVM_GETTOPINDEX), 1);
  ASSERT_TRUE(user.Click(desk.OnScreen(POINT{client.right + 8, client.bottom - 30}))) << user.LastError();
  EXPECT_EQ(desk.Send(LVM_GETTOPINDEX), 1 + perPage);
  ASSERT_TRUE(user.Click(desk.OnScreen(POINT{client.right + 8, 8}))) << user.LastError();
  EXPECT_EQ(desk.Send(LVM_GETTOPINDEX), perPage);
}

TEST_F(ListViewTest, ChangingTheViewStyleLaysTheItemsOutAgain) {
  ListDesk desk(LVS_REPORT);
  desk.Fill(12);
  auto header = reinterpret_cast<HWND>(desk.Send(LVM_GETHEADER));
  EXPECT_TRUE(IsWindowVisible(header));
  desk.Run([&] {
    LONG_PTR style = GetWindowLongPtrW(desk.List(), GWL_STYLE);
    return SetWindowLongPtrW(desk.List(), GWL_STYLE, (style & ~static_cast<LONG_PTR>(LVS_TYPEMASK)) | LVS_ICON);
  });
  EXPECT_FALSE(IsWindowVisible(header)) << "icon view shows no header";
  RECT second = desk.ItemRect(1);
  EXPECT_EQ(second.top, 0);
  EXPECT_GT(second.left, 0) << "icons go side by side";
  desk.Run([&] {
    LONG_PTR style = GetWindowLongPtrW(desk.List(), GWL_STYLE);
    return SetWindowLongPtrW(desk.List(), GWL_STYLE, (style & ~static_cast<LONG_PTR>(LVS_TYPEMASK)) | LVS_REPORT);
  });
  EXPECT_TRUE(IsWindowVisible(header));
  EXPECT_EQ(desk.ItemRect(1).left, 0);
  EXPECT_EQ(desk.ItemRect(1).top, desk.ItemRect(0).bottom);
}

// ---- what it looks like ----

// A document (white page, grey edge, lines of text) and a folder (yellow), `size` pixels square,
// drawn with a magenta colour key round them.
HIMAGELIST MakeFileImages(int size) {
  HIMAGELIST list = ImageList_Create(size, size, ILC_COLOR32 | ILC_MASK, 2, 0);
  constexpr DWORD kKey = 0x00FF00FF;
  for (int kind = 0; kind < 2; ++kind) {
    std::vector<DWORD> pixels(static_cast<size_t>(size * size), kKey);
    int margin = size / 8;
    for (int y = 0; y < size; ++y) {
      for (int x = 0; x < size; ++x) {
        DWORD& p = pixels[static_cast<size_t>(y * size + x)];
        if (kind == 0) {
          bool inside = x >= margin + 1 && x < size - margin - 1 && y >= 1 && y < size - 1;
          bool edge = inside && (x == margin + 1 || x == size - margin - 2 || y == 1 || y == size - 2);
          bool line = inside && !edge && x > margin + 3 && x < size - margin - 4 && y > 3 && y % 3 == 0 && y < size - 4;
          if (inside) p = edge ? 0x00808080 : line ? 0x00B0C4DE : 0x00FFFFFF;
        } else {
          bool tab = y >= size / 6 && y < size / 3 && x >= 1 && x < size / 2;
          bool body = y >= size / 3 - 1 && y < size - size / 8 && x >= 1 && x < size - 1;
          if (tab || body) p = body && y == size / 3 - 1 ? 0x00E0B040 : 0x00F8D775;
        }
      }
    }
    HBITMAP bitmap = CreateBitmap(size, size, 1, 32, pixels.data());
    ImageList_AddMasked(list, bitmap, RGB(255, 0, 255));
    DeleteObject(bitmap);
  }
  return list;
}

TEST_F(ListViewTest, AScreenshotShowsTheColumnsTheRowsAndTheSelection) {
  ListDesk desk(LVS_REPORT | LVS_SHOWSELALWAYS, WS_EX_CLIENTEDGE);
  desk.Fill(40);
  desk.Send(LVM_SETEXTENDEDLISTVIEWSTYLE, 0, LVS_EX_FULLROWSELECT);
  HIMAGELIST small = MakeFileImages(16);
  desk.Send(LVM_SETIMAGELIST, LVSIL_SMALL, reinterpret_cast<LPARAM>(small));
  desk.Run([&] {
    LVITEMW folder{};
    folder.mask = LVIF_IMAGE;
    folder.iItem = 1;
    folder.iImage = 1;
    SendMessageW(desk.List(), LVM_SETITEMW, 0, reinterpret_cast<LPARAM>(&folder));
    HWND header = reinterpret_cast<HWND>(SendMessageW(desk.List(), LVM_GETHEADER, 0, 0));
    HDITEMW sorted{};
    sorted.mask = HDI_FORMAT;
    sorted.fmt = HDF_STRING | HDF_SORTUP;
    return SendMessageW(header, HDM_SETITEMW, 0, reinterpret_cast<LPARAM>(&sorted));
  });
  LVITEMW select{};
  select.state = select.stateMask = LVIS_SELECTED;
  desk.Send(LVM_SETITEMSTATE, 2, reinterpret_cast<LPARAM>(&select));
  desk.Paint();
  ScreenImage window;
  ASSERT_TRUE(CaptureWindow(GetParent(desk.List()), &window));
  SaveForViewing(window, "list_view_report.png");
  EXPECT_EQ(window.At(0, 100), 0x828790u) << "the flat client edge";
  EXPECT_EQ(window.At(window.width - 10, window.height - 30) & 0xFFFFFFu, 0xF0F0F0u) << "the vertical scroll bar's track";
  RECT icon1 = desk.ItemRect(1, LVIR_ICON);
  EXPECT_EQ(window.At((icon1.left + icon1.right) / 2, (icon1.top + icon1.bottom) / 2 + 2), 0xF8D775u)
      << "row 1 shows the folder";
  RECT icon0 = desk.ItemRect(0, LVIR_ICON);
  EXPECT_EQ(window.At((icon0.left + icon0.right) / 2, (icon0.top + icon0.bottom) / 2 + 2), 0xFFFFFFu)
      << "row 0 the document";
  EXPECT_EQ(desk.ItemRect(0, LVIR_LABEL).left, icon0.right);
  // The list made without LVS_SHAREIMAGELISTS destroys its image list with itself.
}

TEST_F(ListViewTest, TheIconViewShowsLargeIconsInRowsWithTheirLabelsBelow) {
  ListDesk desk(LVS_ICON | LVS_SHAREIMAGELISTS);
  HIMAGELIST large = MakeFileImages(32);
  desk.Send(LVM_SETIMAGELIST, LVSIL_NORMAL, reinterpret_cast<LPARAM>(large));
  desk.Send(LVM_SETICONSPACING, 0, MAKELPARAM(90, 90));
  desk.Run([&] {
    const char16_t* names[] = {u"Documents", u"report.txt", u"A rather long file name.docx", u"Pictures",
                               u"notes.txt", u"setup.exe", u"Music"};
    for (int i = 0; i < 7; ++i) desk.AddRow(i, names[i], u"", u"", i == 0 || i == 3 || i == 6 ? 1 : 0);
    return 0;
  });
  LVITEMW select{};
  select.state = select.stateMask = LVIS_SELECTED;
  desk.Send(LVM_SETITEMSTATE, 1, reinterpret_cast<LPARAM>(&select));
  desk.Paint();
  ScreenImage window;
  ASSERT_TRUE(CaptureWindow(GetParent(desk.List()), &window));
  SaveForViewing(window, "list_view_icons.png");
  RECT cell5 = desk.ItemRect(5);
  EXPECT_EQ(cell5.left, 0) << "five cells of 90 fit a row of 480";
  EXPECT_EQ(cell5.top, 90);
  RECT icon3 = desk.ItemRect(3, LVIR_ICON);
  EXPECT_EQ(icon3.right - icon3.left, 32);
  EXPECT_EQ(window.At((icon3.left + icon3.right) / 2, (icon3.top + icon3.bottom) / 2), 0xF8D775u);
  LVHITTESTINFO onIcon = HitAt(desk, POINT{(icon3.left + icon3.right) / 2, icon3.top + 3});
  EXPECT_EQ(onIcon.iItem, 3);
  EXPECT_EQ(onIcon.flags, LVHT_ONITEMICON);
  EXPECT_EQ(desk.Send(LVM_GETNEXTITEM, 1, LVNI_BELOW), 6);
  ImageList_Destroy(large);
}

}  // namespace
