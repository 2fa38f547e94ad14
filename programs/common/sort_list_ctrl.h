// CSortListCtrl: the remote file list. A colour list that keeps its own copy of every item's
// column texts and one user value per item, builds its columns from one heading string
// ("Name|225;Size|175;..."), adds items from one text per column (column 0 as "name|image;") and
// sorts when a column heading is clicked: ascending on a new column, the other way on the same.
//
// The file list's columns sort as names (0, 2, 4), sizes (1) and types (3); the ".." row and empty
// texts come first in both directions; on column 2 the user values order the rows as SYSTEMTIME
// moments, a row without one first.
#pragma once

#include <initializer_list>
#include <vector>

#include "colour_list_ctrl.h"
#include "sort_header_ctrl.h"

// The list's record of one item, the address kept as the item's lParam.
struct SortItemData {
  std::vector<CString> texts;  // as given, column 0 with its image part
  DWORD_PTR userValue = 0;
};

class CSortListCtrl : public CColorListCtrl {
 public:
  ~CSortListCtrl() override;

  // Parts "heading|width;" one after the other; column 1 right-aligned. FALSE as soon as a
  // column cannot be inserted.
  BOOL SetHeadings(LPCWSTR headings);
  BOOL SetHeadings(UINT stringId);
  // Reads the application profile's byte block of section "ListCtrls" under this control's id,
  // and keeps nothing of it.
  void LoadColumnInfo();

  // Exactly one text per column; the new item's index, or -1 when the count differs or the
  // control refuses it.
  template <class... Texts>
  int AddItem(LPCWSTR text0, Texts... rest) {
    return AddItemTexts({text0, static_cast<LPCWSTR>(rest)...});
  }
  int AddItemTexts(std::initializer_list<LPCWSTR> texts);

  // The user value belongs to the caller. DeleteItem frees it with free(), so it is either 0 or a
  // malloc'd block; DeleteAllItems and the window's end leave it to its owner.
  BOOL SetItemData(int item, DWORD_PTR value);
  DWORD_PTR GetItemData(int item) const;
  BOOL SetItemText(int item, int column, LPCWSTR text);
  BOOL DeleteItem(int item);
  BOOL DeleteAllItems();

  void Sort(int column, BOOL ascending);
  int GetSortColumn() const { return sortColumn_; }
  BOOL IsSortAscending() const { return ascending_; }
  int GetColumnCount() const { return columnCount_; }

 protected:
  void OnColumnClick(NMHDR* header, LRESULT* result);
  void OnVScroll(UINT code, UINT position, CWnd* scrollBar);
  void OnHScroll(UINT code, UINT position, CWnd* scrollBar);
  void OnDestroy();
  DECLARE_MESSAGE_MAP()

 private:
  SortItemData* RecordOf(int item) const;
  void FreeItemRecords();
  static int CompareItems(LPARAM first, LPARAM second, LPARAM self);

  CSortHeaderCtrl header_;
  int columnCount_ = 0;
  int sortColumn_ = -1;
  BOOL ascending_ = TRUE;
};
