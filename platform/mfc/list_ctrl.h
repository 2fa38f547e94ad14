// CListCtrl: the class library's list view ("SysListView32") object: columns, items and their
// sub-item texts, states, item data, sorting through a compare callback, hit testing and the
// selection. Each member sends the list view message of the same purpose to m_hWnd.
//
// The selection positions (GetFirstSelectedItemPosition / GetNextSelectedItem) are an item index
// plus one, so a null POSITION means no more selected items.
#pragma once

#include "../include/um/commctrl.h"
#include "collections.h"
#include "cstring.h"
#include "geometry.h"
#include "wnd.h"

class CImageList;

class CListCtrl : public CWnd {
  DECLARE_DYNCREATE(CListCtrl)

 public:
  using CWnd::Create;
  // Registers the list view class when needed and creates the list as a child of `parent`.
  virtual BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);

  // ---- columns ----
  int InsertColumn(int column, const LVCOLUMNW* info);
  // `subItem` -1: the column's own index.
  int InsertColumn(int column, LPCWSTR heading, int format = LVCFMT_LEFT, int width = -1, int subItem = -1);
  BOOL DeleteColumn(int column);
  BOOL GetColumn(int column, LVCOLUMNW* info) const;
  BOOL SetColumn(int column, const LVCOLUMNW* info);
  int GetColumnWidth(int column) const;
  BOOL SetColumnWidth(int column, int width);

  // ---- items ----
  int GetItemCount() const;
  int InsertItem(const LVITEMW* item);
  int InsertItem(int index, LPCWSTR text);
  int InsertItem(int index, LPCWSTR text, int image);
  int InsertItem(UINT mask, int index, LPCWSTR text, UINT state, UINT stateMask, int image, LPARAM lParam);
  BOOL DeleteItem(int index);
  BOOL DeleteAllItems();
  BOOL GetItem(LVITEMW* item) const;
  BOOL SetItem(const LVITEMW* item);
  BOOL SetItem(int index, int subItem, UINT mask, LPCWSTR text, int image, UINT state, UINT stateMask, LPARAM lParam);
  CString GetItemText(int index, int subItem) const;
  int GetItemText(int index, int subItem, LPWSTR text, int length) const;
  BOOL SetItemText(int index, int subItem, LPCWSTR text);
  DWORD_PTR GetItemData(int index) const;
  BOOL SetItemData(int index, DWORD_PTR data);
  UINT GetItemState(int index, UINT mask) const;
  BOOL SetItemState(int index, UINT state, UINT mask);
  BOOL SetItemState(int index, LVITEMW* item);
  int FindItem(LVFINDINFOW* find, int start = -1) const;

  // ---- selection, finding and geometry ----
  int GetNextItem(int index, int flags) const;
  UINT GetSelectedCount() const;
  POSITION GetFirstSelectedItemPosition() const;
  int GetNextSelectedItem(POSITION& position) const;
  int GetSelectionMark() const;
  int SetSelectionMark(int index);
  int HitTest(LVHITTESTINFO* info) const;
  int HitTest(CPoint point, UINT* flags = nullptr) const;
  int SubItemHitTest(LVHITTESTINFO* info);
  BOOL GetItemRect(int index, LPRECT rect, UINT part) const;
  BOOL GetSubItemRect(int index, int subItem, int part, CRect& rect) const;
  BOOL EnsureVisible(int index, BOOL partialOk);
  int GetTopIndex() const;
  int GetCountPerPage() const;
  BOOL RedrawItems(int first, int last);
  BOOL Update(int index);

  // ---- sorting ----
  // `compare` gets the two items' lParam values and `data`; negative puts the first one first.
  BOOL SortItems(PFNLVCOMPARE compare, DWORD_PTR data);
  // As SortItems, with the items' indexes in place of their lParam values.
  BOOL SortItemsEx(PFNLVCOMPARE compare, DWORD_PTR data);

  // ---- looks ----
  DWORD GetExtendedStyle() const;
  // Answers the extended style it replaced.
  DWORD SetExtendedStyle(DWORD style);
  // Answers the list of that kind it replaced (LVSIL_NORMAL, LVSIL_SMALL, LVSIL_STATE, ...).
  CImageList* SetImageList(CImageList* list, int kind);
  CImageList* GetImageList(int kind) const;
  COLORREF GetBkColor() const;
  BOOL SetBkColor(COLORREF color);
  COLORREF GetTextColor() const;
  BOOL SetTextColor(COLORREF color);
  COLORREF GetTextBkColor() const;
  BOOL SetTextBkColor(COLORREF color);
  CSize SetIconSpacing(int cx, int cy);
  CWnd* GetHeaderCtrl() const;
};
