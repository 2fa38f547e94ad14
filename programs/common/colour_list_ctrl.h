// CColorListCtrl: a report-view list that paints every cell's background from colour rules it
// keeps itself: entries for a row, a column or one cell, and two patterns (alternating rows,
// chequered cells). A cell entry beats a row entry, a row entry beats a column entry and any entry
// beats the patterns. Row and cell entries follow their rows as items are inserted and deleted.
// Every setter and remover repaints the whole control at once.
#pragma once

#include <afxcmn.h>

#include <vector>

class CColorListCtrl : public CListCtrl {
  DECLARE_DYNCREATE(CColorListCtrl)

 public:
  // One colour rule. `row` is the item index (the column index for a column entry); `column`
  // is used by cell entries only.
  struct ColorEntry {
    COLORREF color;
    int row;
    int column;
  };

  // Several entries for the same place may coexist: lookups and removals take the earliest added.
  void SetRowColor(COLORREF color, int row);
  void SetColumnColor(COLORREF color, int column);
  void SetCellColor(COLORREF color, int row, int column);
  void RemoveRowColor(int row);
  void RemoveColumnColor(int column);
  void RemoveCellColor(int row, int column);
  // Cells whose row + column is even on `evenColor`, the others on `oddColor`.
  void SetChequered(bool enable, COLORREF evenColor, COLORREF oddColor);
  // Odd rows on `oddColor`, even rows on `evenColor`; overrides the chequered pattern.
  void SetAlternateRows(bool enable, COLORREF oddColor, COLORREF evenColor);
  // The text colour becomes, per channel, |220 - background|.
  void SetContrastText(bool enable);
  // Drops every entry and switches both patterns and the contrast text off.
  void ClearColors();

  // The background a cell is painted on by the rules above (the list's own colour when none
  // applies).
  COLORREF CellBackground(int row, int column) const;
  static COLORREF ContrastTextColor(COLORREF background);

 protected:
  void OnCustomDraw(NMHDR* header, LRESULT* result);
  void OnInsertItem(NMHDR* header, LRESULT* result);
  void OnDeleteItem(NMHDR* header, LRESULT* result);
  void OnDeleteAllItems(NMHDR* header, LRESULT* result);
  DECLARE_MESSAGE_MAP()

 private:
  void RedrawAll();

  std::vector<ColorEntry> rowColors_;
  std::vector<ColorEntry> columnColors_;
  std::vector<ColorEntry> cellColors_;
  COLORREF chequeredOdd_ = 0;
  COLORREF chequeredEven_ = 0;
  COLORREF oddRow_ = 0;
  COLORREF evenRow_ = 0;
  bool chequered_ = false;
  bool alternateRows_ = false;
  bool contrastText_ = false;
};
