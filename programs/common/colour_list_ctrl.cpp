#include "colour_list_ctrl.h"

#include <algorithm>
#include <cstdlib>

IMPLEMENT_DYNCREATE(CColorListCtrl, CListCtrl)

BEGIN_MESSAGE_MAP(CColorListCtrl, CListCtrl)
  ON_NOTIFY_REFLECT(NM_CUSTOMDRAW, &CColorListCtrl::OnCustomDraw)
  ON_NOTIFY_REFLECT(LVN_INSERTITEM, &CColorListCtrl::OnInsertItem)
  ON_NOTIFY_REFLECT(LVN_DELETEITEM, &CColorListCtrl::OnDeleteItem)
  ON_NOTIFY_REFLECT(LVN_DELETEALLITEMS, &CColorListCtrl::OnDeleteAllItems)
END_MESSAGE_MAP()

namespace {

using ColorEntry = CColorListCtrl::ColorEntry;

template <class Matches>
const ColorEntry* EarliestWhere(const std::vector<ColorEntry>& entries, Matches matches) {
  auto found = std::find_if(entries.begin(), entries.end(), matches);
  return found != entries.end() ? &*found : nullptr;
}

template <class Matches>
void RemoveEarliestWhere(std::vector<ColorEntry>& entries, Matches matches) {
  auto found = std::find_if(entries.begin(), entries.end(), matches);
  if (found != entries.end()) entries.erase(found);
}

// A row was inserted at `row`: entries from there on move down one.
void MoveDownFrom(std::vector<ColorEntry>& entries, int row) {
  for (ColorEntry& entry : entries) {
    if (entry.row >= row) ++entry.row;
  }
}

// Row `row` went: its entries go with it and the ones below move up one.
void DropRow(std::vector<ColorEntry>& entries, int row) {
  std::erase_if(entries, [row](const ColorEntry& entry) { return entry.row == row; });
  for (ColorEntry& entry : entries) {
    if (entry.row > row) --entry.row;
  }
}

// Channel `shift` (0 red, 8 green, 16 blue) of a COLORREF, moved as far from 220 as it lies.
BYTE ContrastChannel(COLORREF color, int shift) {
  int channel = static_cast<int>(color >> shift & 0xFFu);
  return static_cast<BYTE>(std::abs(220 - channel));
}

}  // namespace

// ---- setters ----

void CColorListCtrl::SetRowColor(COLORREF color, int row) {
  rowColors_.push_back(ColorEntry{color, row, 0});
  RedrawAll();
}

void CColorListCtrl::SetColumnColor(COLORREF color, int column) {
  columnColors_.push_back(ColorEntry{color, column, 0});
  RedrawAll();
}

void CColorListCtrl::SetCellColor(COLORREF color, int row, int column) {
  cellColors_.push_back(ColorEntry{color, row, column});
  RedrawAll();
}

void CColorListCtrl::RemoveRowColor(int row) {
  RemoveEarliestWhere(rowColors_, [row](const ColorEntry& entry) { return entry.row == row; });
  RedrawAll();
}

void CColorListCtrl::RemoveColumnColor(int column) {
  RemoveEarliestWhere(columnColors_, [column](const ColorEntry& entry) { return entry.row == column; });
  RedrawAll();
}

void CColorListCtrl::RemoveCellColor(int row, int column) {
  RemoveEarliestWhere(cellColors_,
                      [row, column](const ColorEntry& entry) { return entry.row == row && entry.column == column; });
  RedrawAll();
}

void CColorListCtrl::SetChequered(bool enable, COLORREF evenColor, COLORREF oddColor) {
  chequered_ = enable;
  chequeredEven_ = evenColor;
  chequeredOdd_ = oddColor;
  RedrawAll();
}

void CColorListCtrl::SetAlternateRows(bool enable, COLORREF oddColor, COLORREF evenColor) {
  alternateRows_ = enable;
  oddRow_ = oddColor;
  evenRow_ = evenColor;
  RedrawAll();
}

void CColorListCtrl::SetContrastText(bool enable) {
  contrastText_ = enable;
  RedrawAll();
}

void CColorListCtrl::ClearColors() {
  rowColors_.clear();
  columnColors_.clear();
  cellColors_.clear();
  chequered_ = false;
  alternateRows_ = false;
  contrastText_ = false;
  RedrawAll();
}

void CColorListCtrl::RedrawAll() {
  // Before the window exists there is nothing to paint (and a null window would mean the desktop).
  if (GetSafeHwnd() == nullptr) return;
  RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_UPDATENOW);
}

// ---- the rules ----

COLORREF CColorListCtrl::CellBackground(int row, int column) const {
  COLORREF color = 0;
  if (chequered_) color = (row + column) % 2 == 0 ? chequeredEven_ : chequeredOdd_;
  if (alternateRows_) color = row % 2 != 0 ? oddRow_ : evenRow_;
  const ColorEntry* cell = EarliestWhere(
      cellColors_, [row, column](const ColorEntry& entry) { return entry.row == row && entry.column == column; });
  const ColorEntry* rowEntry = EarliestWhere(rowColors_, [row](const ColorEntry& entry) { return entry.row == row; });
  const ColorEntry* columnEntry =
      EarliestWhere(columnColors_, [column](const ColorEntry& entry) { return entry.row == column; });
  if (cell != nullptr) return cell->color;
  if (rowEntry != nullptr) return rowEntry->color;
  if (columnEntry != nullptr) return columnEntry->color;
  if (!chequered_ && !alternateRows_) return GetBkColor();
  return color;
}

COLORREF CColorListCtrl::ContrastTextColor(COLORREF background) {
  return RGB(ContrastChannel(background, 0), ContrastChannel(background, 8), ContrastChannel(background, 16));
}

// ---- notifications ----

void CColorListCtrl::OnCustomDraw(NMHDR* header, LRESULT* result) {
  auto* draw = reinterpret_cast<NMLVCUSTOMDRAW*>(header);
  switch (draw->nmcd.dwDrawStage) {
    case CDDS_PREPAINT:
      *result = CDRF_NOTIFYITEMDRAW;
      return;
    case CDDS_ITEMPREPAINT:
      *result = CDRF_NOTIFYSUBITEMDRAW;
      return;
    case CDDS_ITEMPREPAINT | CDDS_SUBITEM: {
      draw->clrTextBk = CellBackground(static_cast<int>(draw->nmcd.dwItemSpec), draw->iSubItem);
      if (contrastText_) draw->clrText = ContrastTextColor(draw->clrTextBk);
      *result = CDRF_NEWFONT;
      return;
    }
    default:
      *result = CDRF_DODEFAULT;
  }
}

void CColorListCtrl::OnInsertItem(NMHDR* header, LRESULT* result) {
  int row = reinterpret_cast<NMLISTVIEW*>(header)->iItem;
  MoveDownFrom(rowColors_, row);
  MoveDownFrom(cellColors_, row);
  *result = 0;
}

void CColorListCtrl::OnDeleteItem(NMHDR* header, LRESULT* result) {
  int row = reinterpret_cast<NMLISTVIEW*>(header)->iItem;
  DropRow(rowColors_, row);
  DropRow(cellColors_, row);
  *result = 0;
}

void CColorListCtrl::OnDeleteAllItems(NMHDR*, LRESULT* result) {
  rowColors_.clear();
  columnColors_.clear();
  cellColors_.clear();
  // Zero: the list still reports each item's deletion, which then finds nothing to move.
  *result = 0;
}
