// The colour list painted in a window and read back as pixels: the program's alternating rows,
// which rule wins, entries following their rows through inserts and deletes, and contrast text.
#include "programs/common/colour_list_ctrl.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "programs/common/tests/list_window.h"

namespace {

constexpr COLORREF kWhite = RGB(255, 255, 255);
constexpr COLORREF kLightGrey = RGB(0xFA, 0xFA, 0xFA);
constexpr COLORREF kListBack = RGB(200, 230, 255);
constexpr COLORREF kEven = RGB(0, 0, 200);
constexpr COLORREF kOdd = RGB(0, 200, 0);
constexpr COLORREF kColumn = RGB(200, 0, 0);
constexpr COLORREF kRow = RGB(200, 200, 0);
constexpr COLORREF kCell = RGB(0, 200, 200);

class ColourListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (int column = 0; column < 3; ++column) {
      ASSERT_EQ(list().InsertColumn(column, u"Heading", LVCFMT_LEFT, 120), column);
    }
    for (int row = 0; row < 6; ++row) AddRow(row, u"row");
    ASSERT_TRUE(list().SetBkColor(kListBack));
    ASSERT_TRUE(list().SetTextBkColor(kListBack));
  }
  CColorListCtrl& list() { return window_.list; }
  void AddRow(int at, const WCHAR* text) {
    ASSERT_EQ(list().InsertItem(at, text), at);
    list().SetItemText(at, 1, u"one");
    list().SetItemText(at, 2, u"two");
  }
  // What is on screen after the list has painted what it owes.
  COLORREF Painted(int row, int column) {
    list().UpdateWindow();
    return window_.CellPixel(row, column);
  }

  ListWindow<CColorListCtrl> window_;
};

TEST_F(ColourListTest, WithoutRulesCellsShowTheListsColourAndTheProgramsSettingAlternatesRows) {
  list().RedrawWindow();
  EXPECT_EQ(window_.CellPixel(0, 0), kListBack);
  EXPECT_EQ(window_.CellPixel(1, 2), kListBack);
  list().SetAlternateRows(true, kLightGrey, kWhite);
  // Read without another paint: the setter repainted the list itself.
  EXPECT_EQ(window_.CellPixel(0, 0), kWhite);
  EXPECT_EQ(window_.CellPixel(1, 0), kLightGrey);
  EXPECT_EQ(window_.CellPixel(1, 2), kLightGrey);
  EXPECT_EQ(window_.CellPixel(2, 1), kWhite);
}

TEST_F(ColourListTest, ACellBeatsARowWhichBeatsAColumnWhichBeatsThePatterns) {
  list().SetChequered(true, kEven, kOdd);
  list().SetColumnColor(kColumn, 1);
  list().SetRowColor(kRow, 2);
  list().SetCellColor(kCell, 2, 1);
  struct Case {
    int row, column;
    COLORREF expected;
  };
  const Case chequered[] = {{0, 0, kEven}, {0, 2, kEven}, {1, 0, kOdd}, {3, 2, kOdd}, {0, 1, kColumn}, {3, 1, kColumn},
                            {2, 0, kRow},  {2, 2, kRow},  {2, 1, kCell}};
  for (const Case& c : chequered) {
    EXPECT_EQ(window_.CellPixel(c.row, c.column), c.expected) << "cell " << c.row << ", " << c.column;
  }
  list().SetAlternateRows(true, kLightGrey, kWhite);
  const Case alternating[] = {{0, 0, kWhite}, {1, 0, kLightGrey}, {3, 2, kLightGrey}, {1, 1, kColumn},
                              {2, 0, kRow},   {2, 1, kCell}};
  for (const Case& c : alternating) {
    EXPECT_EQ(window_.CellPixel(c.row, c.column), c.expected) << "alternating, cell " << c.row << ", " << c.column;
  }
}

TEST_F(ColourListTest, TheEarliestEntryShowsAndGoesFirst) {
  list().SetAlternateRows(true, kLightGrey, kWhite);
  list().SetRowColor(kRow, 1);
  list().SetRowColor(kCell, 1);
  EXPECT_EQ(window_.CellPixel(1, 0), kRow);
  list().RemoveRowColor(1);
  EXPECT_EQ(window_.CellPixel(1, 0), kCell);
  list().RemoveRowColor(1);
  EXPECT_EQ(window_.CellPixel(1, 0), kLightGrey);
  list().RemoveRowColor(1);
  list().RemoveColumnColor(2);
  list().RemoveCellColor(4, 4);
  EXPECT_EQ(window_.CellPixel(1, 0), kLightGrey) << "removing what is not there changes nothing";

  list().SetCellColor(kCell, 3, 2);
  list().SetCellColor(kRow, 3, 2);
  list().SetColumnColor(kColumn, 0);
  list().SetColumnColor(kEven, 0);
  list().RemoveCellColor(3, 2);
  list().RemoveColumnColor(0);
  EXPECT_EQ(window_.CellPixel(3, 2), kRow);
  EXPECT_EQ(window_.CellPixel(4, 0), kEven);
}

TEST_F(ColourListTest, RowAndCellEntriesFollowTheirRowsThroughInsertAndDelete) {
  list().SetAlternateRows(true, kLightGrey, kWhite);
  list().SetRowColor(kRow, 1);
  list().SetRowColor(kEven, 2);
  list().SetRowColor(kOdd, 3);
  list().SetCellColor(kCell, 3, 1);
  list().SetColumnColor(kColumn, 2);
  struct Step {
    const char* what;
    std::vector<COLORREF> column0;  // rows 0 .. 5 (6 after the insert)
    std::vector<COLORREF> column1;
    std::vector<COLORREF> column2;
  };
  auto check = [this](const Step& step) {
    for (size_t row = 0; row < step.column0.size(); ++row) {
      int r = static_cast<int>(row);
      EXPECT_EQ(Painted(r, 0), step.column0[row]) << step.what << ": row " << row << ", column 0";
      EXPECT_EQ(Painted(r, 1), step.column1[row]) << step.what << ": row " << row << ", column 1";
      EXPECT_EQ(Painted(r, 2), step.column2[row]) << step.what << ": row " << row << ", column 2";
    }
  };
  const COLORREF W = kWhite, G = kLightGrey;
  const Step steps[] = {
      {"as set", {W, kRow, kEven, kOdd, W, G}, {W, kRow, kEven, kCell, W, G}, {kColumn, kRow, kEven, kOdd, kColumn, kColumn}},
      {"inserted at 2",
       {W, kRow, W, kEven, kOdd, G, W},
       {W, kRow, W, kEven, kCell, G, W},
       {kColumn, kRow, kColumn, kEven, kOdd, kColumn, kColumn}},
      {"deleted 2 again", {W, kRow, kEven, kOdd, W, G}, {W, kRow, kEven, kCell, W, G}, {kColumn, kRow, kEven, kOdd, kColumn, kColumn}},
      {"deleted 2, its entry gone", {W, kRow, kOdd, G, W}, {W, kRow, kCell, G, W}, {kColumn, kRow, kOdd, kColumn, kColumn}},
  };
  check(steps[0]);
  AddRow(2, u"new");
  check(steps[1]);
  ASSERT_TRUE(list().DeleteItem(2));
  check(steps[2]);
  ASSERT_TRUE(list().DeleteItem(2));
  check(steps[3]);
}

TEST_F(ColourListTest, DeletingAllItemsDropsEveryEntryButKeepsThePatterns) {
  list().SetAlternateRows(true, kLightGrey, kWhite);
  list().SetContrastText(true);
  list().SetRowColor(kRow, 0);
  list().SetColumnColor(kColumn, 1);
  list().SetCellColor(kCell, 1, 2);
  ASSERT_TRUE(list().DeleteAllItems());
  for (int row = 0; row < 3; ++row) AddRow(row, u"again");
  EXPECT_EQ(Painted(0, 0), kWhite);
  EXPECT_EQ(Painted(0, 1), kWhite) << "the column entry went too";
  EXPECT_EQ(Painted(1, 2), kLightGrey);
  EXPECT_EQ(Painted(1, 1), kLightGrey);

  list().SetRowColor(kRow, 0);
  list().ClearColors();
  EXPECT_EQ(window_.CellPixel(0, 0), kListBack) << "no entries and no patterns after ClearColors";
  EXPECT_EQ(window_.CellPixel(1, 0), kListBack);
}

TEST_F(ColourListTest, ContrastTextIsEachChannelsDistanceFrom220) {
  EXPECT_EQ(CColorListCtrl::ContrastTextColor(kWhite), RGB(35, 35, 35));
  EXPECT_EQ(CColorListCtrl::ContrastTextColor(RGB(0, 0, 0)), RGB(220, 220, 220));
  EXPECT_EQ(CColorListCtrl::ContrastTextColor(kLightGrey), RGB(30, 30, 30));
  EXPECT_EQ(CColorListCtrl::ContrastTextColor(RGB(10, 220, 250)), RGB(210, 0, 30));

  // Painted: the black row's text in light grey, the white row's in dark grey.
  list().SetRowColor(RGB(0, 0, 0), 0);
  list().SetRowColor(kWhite, 1);
  list().SetContrastText(true);
  auto inksOf = [this](int row) {
    CRect label;
    EXPECT_TRUE(list().GetSubItemRect(row, 0, LVIR_LABEL, label));
    CClientDC dc(&list());
    COLORREF back = dc.GetPixel(CPoint(label.right - 3, label.top + 1));
    std::set<COLORREF> inks;
    for (int y = label.top; y < label.bottom; ++y) {
      for (int x = label.left; x < label.right; ++x) {
        COLORREF pixel = dc.GetPixel(CPoint(x, y));
        if (pixel != back) inks.insert(pixel);
      }
    }
    return inks;
  };
  EXPECT_EQ(inksOf(0).count(RGB(220, 220, 220)), 1u);
  EXPECT_EQ(inksOf(1).count(RGB(35, 35, 35)), 1u);
}

TEST_F(ColourListTest, TheDrawingStagesAnswerAsTheListExpects) {
  list().SetCellColor(kCell, 1, 2);
  list().SetContrastText(true);
  struct Case {
    DWORD stage;
    LRESULT result;
  };
  const Case cases[] = {{CDDS_PREPAINT, CDRF_NOTIFYITEMDRAW},
                        {CDDS_ITEMPREPAINT, CDRF_NOTIFYSUBITEMDRAW},
                        {CDDS_ITEMPREPAINT | CDDS_SUBITEM, CDRF_NEWFONT},
                        {CDDS_ITEMPOSTPAINT, CDRF_DODEFAULT},
                        {CDDS_POSTPAINT, CDRF_DODEFAULT}};
  for (const Case& c : cases) {
    NMLVCUSTOMDRAW draw{};
    draw.nmcd.hdr.hwndFrom = list().m_hWnd;
    draw.nmcd.hdr.idFrom = ListWindow<CColorListCtrl>::kListId;
    draw.nmcd.hdr.code = NM_CUSTOMDRAW;
    draw.nmcd.dwDrawStage = c.stage;
    draw.nmcd.dwItemSpec = 1;
    draw.iSubItem = 2;
    draw.clrText = 7;
    draw.clrTextBk = 7;
    LRESULT result = window_.parent.SendMessage(WM_NOTIFY, ListWindow<CColorListCtrl>::kListId,
                                                reinterpret_cast<LPARAM>(&draw));
    EXPECT_EQ(result, c.result) << "stage " << c.stage;
    bool cellStage = c.stage == (CDDS_ITEMPREPAINT | CDDS_SUBITEM);
    EXPECT_EQ(draw.clrTextBk, cellStage ? kCell : 7u) << "stage " << c.stage;
    EXPECT_EQ(draw.clrText, cellStage ? CColorListCtrl::ContrastTextColor(kCell) : 7u) << "stage " << c.stage;
  }
}

}  // namespace
