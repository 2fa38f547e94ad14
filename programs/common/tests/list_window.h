// A visible popup window holding one report-view list of the class under test, with the list's
// cells read back as painted pixels.
#pragma once

#include <afxcmn.h>

#include <gtest/gtest.h>

template <class List>
class ListWindow {
 public:
  static constexpr UINT kListId = 1007;

  ListWindow() {
    EXPECT_TRUE(parent.CreateEx(0, nullptr, u"Files", WS_POPUP | WS_VISIBLE, 0, 0, 560, 260, nullptr, nullptr));
    EXPECT_TRUE(list.Create(WS_CHILD | WS_VISIBLE | LVS_REPORT | LVS_SHOWSELALWAYS, CRect(0, 0, 560, 260), &parent,
                            kListId));
  }
  ~ListWindow() {
    if (parent.GetSafeHwnd() != nullptr) parent.DestroyWindow();
    CWnd::DeleteTempMap();
  }
  ListWindow(const ListWindow&) = delete;
  ListWindow& operator=(const ListWindow&) = delete;

  // The colour a cell is painted on: a pixel at its right end, clear of the text.
  COLORREF CellPixel(int row, int column) {
    CRect cell;
    EXPECT_TRUE(list.GetSubItemRect(row, column, column == 0 ? LVIR_LABEL : LVIR_BOUNDS, cell));
    return CClientDC(&list).GetPixel(CPoint(cell.right - 3, cell.top + 1));
  }

  CWnd parent;
  List list;
};
