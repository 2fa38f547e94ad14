// The sortable file list in a window: columns from the heading string, items from one text per
// column, the three comparisons over one table of rows in both directions, heading clicks, the
// per-item texts and user values, and a picture of the sorted list on its alternating rows.
#include "programs/common/sort_list_ctrl.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/machine/screenshot.h"
#include "programs/common/tests/list_window.h"
#include "testkit/image_compare.h"

namespace {

constexpr WCHAR kHeadings[] = u"Name|225;Size|175;Modified Date|175;Type|175;size2|0";

SYSTEMTIME Moment(WORD year, WORD month, WORD day, WORD hour, WORD minute) {
  SYSTEMTIME time{};
  time.wYear = year;
  time.wMonth = month;
  time.wDay = day;
  time.wHour = hour;
  time.wMinute = minute;
  return time;
}

struct Row {
  const WCHAR* texts[5];
  bool hasTime;
  SYSTEMTIME time;
};

// Added in this order. The date texts sort otherwise than the moments; "zeta.bin" has no moment;
// "notes.txt" and "backup.zip" share one; "7" is a size too short for its unit.
const Row kRows[] = {
    {{u"..|3;", u"", u"", u"..", u""}, false, {}},
    {{u"music|3;", u"", u"12/03/2026 10:00", u"Folder", u""}, true, Moment(2026, 3, 12, 10, 0)},
    {{u"apps|3;", u"", u"01/02/2025 09:30", u"Folder", u""}, true, Moment(2025, 2, 1, 9, 30)},
    {{u"notes.txt|0;", u"999 KB", u"05/06/2026 08:00", u"Text Document", u"1022976"}, true, Moment(2026, 6, 5, 8, 0)},
    {{u"backup.zip|5;", u"1,234 KB", u"05/06/2026 08:00", u"Compressed (zipped) Folder", u"1263616"},
     true,
     Moment(2026, 6, 5, 8, 0)},
    {{u"zeta.bin|7;", u"7", u"07/07/2024 11:11", u"BIN File", u"7"}, false, {}},
    {{u"tiny.ini|0;", u"1 KB", u"02/02/2026 12:00", u"Configuration Settings", u"1024"}, true, Moment(2026, 2, 2, 12, 0)},
};

class SortListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(list().SetHeadings(kHeadings));
    list().LoadColumnInfo();
    for (size_t i = 0; i < std::size(kRows); ++i) {
      const Row& row = kRows[i];
      int index = list().AddItem(row.texts[0], row.texts[1], row.texts[2], row.texts[3], row.texts[4]);
      ASSERT_EQ(index, static_cast<int>(i));
      times_[i] = row.time;
      if (row.hasTime) {
        ASSERT_TRUE(list().SetItemData(index, reinterpret_cast<DWORD_PTR>(&times_[i])));
      }
    }
  }
  CSortListCtrl& list() { return window_.list; }
  std::vector<std::u16string> Names() {
    std::vector<std::u16string> names;
    for (int i = 0; i < list().GetItemCount(); ++i) names.emplace_back(list().GetItemText(i, 0).GetString());
    return names;
  }
  // A click on the heading of `column`, as the mouse makes it.
  void ClickHeading(int column) {
    HWND header = list().GetHeaderCtrl()->m_hWnd;
    RECT place{};
    ASSERT_NE(::SendMessageW(header, HDM_GETITEMRECT, static_cast<WPARAM>(column), reinterpret_cast<LPARAM>(&place)), 0);
    LPARAM at = MAKELPARAM((place.left + place.right) / 2, (place.top + place.bottom) / 2);
    ::SendMessageW(header, WM_LBUTTONDOWN, MK_LBUTTON, at);
    ::SendMessageW(header, WM_LBUTTONUP, 0, at);
  }

  ListWindow<CSortListCtrl> window_;
  SYSTEMTIME times_[std::size(kRows)] = {};
};

using RowOrder = std::vector<std::u16string>;

TEST_F(SortListTest, TheHeadingStringMakesTheColumnsAndTheTextsMakeTheItems) {
  EXPECT_EQ(list().GetColumnCount(), 5);
  const int widths[] = {225, 175, 175, 175, 0};
  for (int column = 0; column < 5; ++column) {
    LVCOLUMNW info{};
    WCHAR heading[32] = {};
    info.mask = LVCF_FMT | LVCF_WIDTH | LVCF_TEXT;
    info.pszText = heading;
    info.cchTextMax = 32;
    ASSERT_TRUE(list().GetColumn(column, &info));
    EXPECT_EQ(info.cx, widths[column]) << column;
    EXPECT_EQ(info.fmt & LVCFMT_JUSTIFYMASK, column == 1 ? LVCFMT_RIGHT : LVCFMT_LEFT) << column;
  }
  EXPECT_EQ(list().GetItemText(0, 0), CString(u"..")) << "the name without its image part";
  LVITEMW item{};
  item.mask = LVIF_IMAGE;
  item.iItem = 4;
  ASSERT_TRUE(list().GetItem(&item));
  EXPECT_EQ(item.iImage, 5);
  EXPECT_EQ(list().GetItemText(4, 1), CString(u"1,234 KB"));
  EXPECT_EQ(list().GetItemText(4, 4), CString(u"1263616"));
  EXPECT_EQ(list().GetItemData(5), 0u) << "no user value until one is set";
  EXPECT_EQ(list().GetItemData(3), reinterpret_cast<DWORD_PTR>(&times_[3]));

  EXPECT_EQ(list().AddItem(u"short|0;", u"1 KB"), -1) << "one text per column";
  EXPECT_EQ(list().GetItemCount(), static_cast<int>(std::size(kRows)));
  EXPECT_TRUE(list().SetHeadings(u"no bar here")) << "nothing to make";
  EXPECT_EQ(list().GetColumnCount(), 5);
}

TEST_F(SortListTest, EachColumnSortsBothWaysWithTheParentRowAndEmptyTextsFirst) {
  struct Case {
    int column;
    BOOL ascending;
    RowOrder order;
  };
  const Case cases[] = {
      {0, TRUE, {u"..", u"apps", u"music", u"backup.zip", u"notes.txt", u"tiny.ini", u"zeta.bin"}},
      {0, FALSE, {u"..", u"zeta.bin", u"tiny.ini", u"notes.txt", u"backup.zip", u"music", u"apps"}},
      {1, TRUE, {u"..", u"music", u"apps", u"zeta.bin", u"tiny.ini", u"notes.txt", u"backup.zip"}},
      {1, FALSE, {u"..", u"music", u"apps", u"backup.zip", u"notes.txt", u"tiny.ini", u"zeta.bin"}},
      // By the moments, not the texts; the row without one first; equal moments keep the order
      // the sort before left them in.
      {2, TRUE, {u"..", u"zeta.bin", u"apps", u"tiny.ini", u"music", u"backup.zip", u"notes.txt"}},
      {2, FALSE, {u"..", u"zeta.bin", u"backup.zip", u"notes.txt", u"music", u"tiny.ini", u"apps"}},
      {3, TRUE, {u"..", u"zeta.bin", u"backup.zip", u"tiny.ini", u"music", u"apps", u"notes.txt"}},
      {3, FALSE, {u"..", u"notes.txt", u"music", u"apps", u"tiny.ini", u"backup.zip", u"zeta.bin"}},
      // Digits lose their last two as a size text does its unit.
      {4, TRUE, {u"..", u"music", u"apps", u"zeta.bin", u"tiny.ini", u"notes.txt", u"backup.zip"}},
      {4, FALSE, {u"..", u"music", u"apps", u"backup.zip", u"notes.txt", u"tiny.ini", u"zeta.bin"}},
  };
  for (const Case& c : cases) {
    list().Sort(c.column, c.ascending);
    EXPECT_EQ(Names(), c.order) << "column " << c.column << (c.ascending ? " ascending" : " descending");
  }
  list().Sort(0, TRUE);
  EXPECT_EQ(list().GetItemData(4), reinterpret_cast<DWORD_PTR>(&times_[3])) << "user values move with their items";
  EXPECT_EQ(list().GetItemText(4, 1), CString(u"999 KB"));
}

TEST_F(SortListTest, ClicksSortAscendingThenTheOtherWayAndANewColumnStartsAscending) {
  struct Click {
    int column;
    BOOL ascending;
    const WCHAR* second;  // the row after ".."
  };
  const Click clicks[] = {{0, TRUE, u"apps"}, {0, FALSE, u"zeta.bin"}, {0, TRUE, u"apps"}, {2, TRUE, u"zeta.bin"}};
  for (const Click& click : clicks) {
    ClickHeading(click.column);
    EXPECT_EQ(list().GetSortColumn(), click.column);
    EXPECT_EQ(list().IsSortAscending(), click.ascending) << "column " << click.column;
    EXPECT_EQ(Names()[1], click.second) << "column " << click.column;
  }
}

TEST_F(SortListTest, TypesThatReadAsDatesSortByYearMonthAndDay) {
  ASSERT_TRUE(list().SetItemText(5, 3, u"17/12/2026 2:05 PM"));
  ASSERT_TRUE(list().SetItemText(6, 3, u"18/11/2025 9:00 AM"));
  auto positionOf = [this](const std::u16string& name) {
    std::vector<std::u16string> all = Names();
    return std::find(all.begin(), all.end(), name) - all.begin();
  };
  list().Sort(3, TRUE);
  EXPECT_LT(positionOf(u"tiny.ini"), positionOf(u"zeta.bin")) << "2025 before 2026, though \"18\" reads after \"17\"";
  list().Sort(3, FALSE);
  EXPECT_LT(positionOf(u"zeta.bin"), positionOf(u"tiny.ini"));
}

TEST_F(SortListTest, StoredTextsAndUserValuesChangeOnlyForItemsThatExist) {
  int count = list().GetItemCount();
  EXPECT_FALSE(list().SetItemData(count, 1));
  EXPECT_FALSE(list().SetItemData(-1, 1));
  EXPECT_EQ(list().GetItemData(count), 0u);
  EXPECT_FALSE(list().SetItemText(count, 3, u"gone"));

  ASSERT_TRUE(list().SetItemText(5, 3, u"Zip File"));
  EXPECT_EQ(list().GetItemText(5, 3), CString(u"Zip File"));
  list().Sort(3, TRUE);
  EXPECT_EQ(Names().back(), u"zeta.bin") << "the stored copy sorts after the change";
}

TEST_F(SortListTest, DeleteItemFreesTheUserValueAndDeleteAllItemsLeavesThemToTheirOwner) {
  auto* owned = static_cast<SYSTEMTIME*>(std::malloc(sizeof(SYSTEMTIME)));
  *owned = Moment(2020, 1, 1, 0, 0);
  ASSERT_TRUE(list().SetItemData(5, reinterpret_cast<DWORD_PTR>(owned)));
  ASSERT_TRUE(list().DeleteItem(5));  // the sanitizer build tells if the block or the record stays
  EXPECT_EQ(list().GetItemCount(), static_cast<int>(std::size(kRows)) - 1);
  EXPECT_EQ(list().GetItemText(5, 0), CString(u"tiny.ini"));
  EXPECT_FALSE(list().DeleteItem(40));

  auto* kept = static_cast<SYSTEMTIME*>(std::malloc(sizeof(SYSTEMTIME)));
  *kept = Moment(2021, 2, 2, 0, 0);
  ASSERT_TRUE(list().SetItemData(1, reinterpret_cast<DWORD_PTR>(kept)));
  ASSERT_TRUE(list().DeleteAllItems());
  EXPECT_EQ(list().GetItemCount(), 0);
  EXPECT_EQ(kept->wYear, 2021) << "still the owner's";
  std::free(kept);
  EXPECT_EQ(list().AddItem(u"after|0;", u"", u"", u"", u""), 0);
}

TEST_F(SortListTest, ScrollingRepaintsTheWholeList) {
  list().UpdateWindow();
  list().SendMessage(WM_VSCROLL, SB_LINEDOWN);
  CRect owed;
  ASSERT_TRUE(::GetUpdateRect(list().m_hWnd, &owed, FALSE));
  CRect client;
  list().GetClientRect(&client);
  EXPECT_EQ(owed, client);
}

TEST_F(SortListTest, TheSortedListOnItsAlternatingRowsAsThePersonSeesIt) {
  list().SetAlternateRows(true, RGB(0xFA, 0xFA, 0xFA), RGB(255, 255, 255));
  list().Sort(0, TRUE);
  list().UpdateWindow();
  platform::machine::ScreenImage window;
  ASSERT_TRUE(platform::machine::CaptureWindow(window_.parent.m_hWnd, &window));
  tdlink::testing::SaveForViewing(window, "sorted_file_list.png");
  CRect row;
  ASSERT_TRUE(list().GetSubItemRect(1, 3, LVIR_BOUNDS, row));
  EXPECT_EQ(window.At(row.right - 3, row.top + 1), 0xFAFAFAu);
  ASSERT_TRUE(list().GetSubItemRect(2, 3, LVIR_BOUNDS, row));
  EXPECT_EQ(window.At(row.right - 3, row.top + 1), 0xFFFFFFu);
}

}  // namespace
