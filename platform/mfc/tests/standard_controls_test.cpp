// The standard control classes: an owner-drawn button painted by its own class from the
// WM_DRAWITEM its parent got, and the members of check boxes, edits and picture statics.
#include <afxwin.h>

#include <gtest/gtest.h>

#include "platform/win32/user32/tests/test_bitmaps.h"

namespace {

constexpr UINT kSwatch = 1001;
constexpr COLORREF kControlRed = RGB(220, 0, 0);

// Paints itself red.
class CSwatchButton : public CButton {
 public:
  int draws = 0;
  void DrawItem(LPDRAWITEMSTRUCT drawItem) override {
    CBrush red(kControlRed);
    FillRect(drawItem->hDC, &drawItem->rcItem, red);
    ++draws;
  }
};


class StandardControls : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(panel_.CreateEx(0, nullptr, u"Panel", WS_POPUP | WS_VISIBLE, 0, 0, 200, 120, nullptr, nullptr));
  }
  void TearDown() override {
    panel_.DestroyWindow();
    CWnd::DeleteTempMap();
  }
  CWnd panel_;  // its default reflects WM_DRAWITEM to the control's object
};

TEST_F(StandardControls, AnOwnerDrawnButtonIsPaintedByItsOwnClass) {
  CSwatchButton swatch;
  ASSERT_TRUE(swatch.Create(u"", WS_CHILD | WS_VISIBLE | BS_OWNERDRAW, CRect(10, 10, 60, 40), &panel_, kSwatch));
  swatch.UpdateWindow();
  EXPECT_GE(swatch.draws, 1);
  CClientDC dc(&swatch);
  EXPECT_EQ(GetPixel(dc, 25, 15), kControlRed);
  EXPECT_EQ(swatch.GetButtonStyle() & 0x0F, static_cast<UINT>(BS_OWNERDRAW));
}

TEST_F(StandardControls, ChecksSelectionsAndPicturesAreSetAndReadBack) {
  CButton check;
  ASSERT_TRUE(check.Create(u"Agree", WS_CHILD | WS_VISIBLE | BS_AUTOCHECKBOX, CRect(0, 0, 80, 16), &panel_, 1002));
  EXPECT_EQ(check.GetCheck(), static_cast<int>(BST_UNCHECKED));
  check.SetCheck(BST_CHECKED);
  EXPECT_EQ(check.GetCheck(), static_cast<int>(BST_CHECKED));
  EXPECT_NE(check.GetState() & BST_CHECKED, 0u);

  CEdit edit;
  ASSERT_TRUE(edit.Create(WS_CHILD | WS_VISIBLE | ES_LEFT | ES_AUTOHSCROLL, CRect(0, 20, 150, 40), &panel_, 1003));
  edit.SetWindowText(u"new folder");
  edit.SetSel(0, 3);
  int start = -1;
  int end = -1;
  edit.GetSel(start, end);
  EXPECT_EQ(start, 0);
  EXPECT_EQ(end, 3);
  edit.ReplaceSel(u"old");
  CString text;
  edit.GetWindowText(text);
  EXPECT_EQ(text, CString(u"old folder"));
  edit.SetLimitText(260);
  EXPECT_EQ(edit.GetLimitText(), 260u);
  EXPECT_TRUE(edit.SetReadOnly());
  EXPECT_NE(edit.GetStyle() & ES_READONLY, 0u);

  CStatic picture;
  ASSERT_TRUE(picture.Create(nullptr, WS_CHILD | WS_VISIBLE | SS_BITMAP, CRect(0, 50, 20, 70), &panel_));
  HBITMAP first = user32_test::ColorBitmap(2, 1, {0xFF0000FF, 0xFF0000FF});
  HBITMAP second = user32_test::ColorBitmap(2, 1, {0xFF00FF00, 0xFF00FF00});
  EXPECT_EQ(picture.SetBitmap(first), nullptr);
  EXPECT_EQ(picture.SetBitmap(second), first) << "the picture it replaced";
  EXPECT_EQ(picture.GetBitmap(), second);
  picture.DestroyWindow();
  DeleteObject(first);
  DeleteObject(second);
}

}  // namespace
