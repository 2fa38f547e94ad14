#include "list_ctrl.h"

#include <vector>

#include "image_list.h"

IMPLEMENT_DYNCREATE(CListCtrl, CWnd)

namespace {

template <class Pointer>
LPARAM AsLParam(Pointer pointer) {
  return reinterpret_cast<LPARAM>(pointer);
}

BOOL AsBool(LRESULT result) { return result != 0 ? TRUE : FALSE; }

POSITION PositionOfIndex(int index) { return reinterpret_cast<POSITION>(static_cast<INT_PTR>(index) + 1); }

LVITEMW ItemOf(UINT mask, int index, int subItem, LPCWSTR text, int image, UINT state, UINT stateMask, LPARAM lParam) {
  LVITEMW item{};
  item.mask = mask;
  item.iItem = index;
  item.iSubItem = subItem;
  item.pszText = const_cast<LPWSTR>(text);
  item.iImage = image;
  item.state = state;
  item.stateMask = stateMask;
  item.lParam = lParam;
  return item;
}

}  // namespace

BOOL CListCtrl::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
  INITCOMMONCONTROLSEX classes{sizeof(INITCOMMONCONTROLSEX), ICC_LISTVIEW_CLASSES};
  InitCommonControlsEx(&classes);
  return CWnd::Create(WC_LISTVIEWW, nullptr, style, rect, parent, id);
}

// ---- columns ----

int CListCtrl::InsertColumn(int column, const LVCOLUMNW* info) {
  return static_cast<int>(SendMessage(LVM_INSERTCOLUMNW, static_cast<WPARAM>(column), AsLParam(info)));
}

int CListCtrl::InsertColumn(int column, LPCWSTR heading, int format, int width, int subItem) {
  LVCOLUMNW info{};
  info.mask = LVCF_FMT | LVCF_TEXT | LVCF_SUBITEM;
  info.fmt = format;
  info.pszText = const_cast<LPWSTR>(heading);
  info.iSubItem = subItem != -1 ? subItem : column;
  if (width != -1) {
    info.mask |= LVCF_WIDTH;
    info.cx = width;
  }
  return InsertColumn(column, &info);
}

BOOL CListCtrl::DeleteColumn(int column) { return AsBool(SendMessage(LVM_DELETECOLUMN, static_cast<WPARAM>(column))); }

BOOL CListCtrl::GetColumn(int column, LVCOLUMNW* info) const {
  return AsBool(SendMessage(LVM_GETCOLUMNW, static_cast<WPARAM>(column), AsLParam(info)));
}

BOOL CListCtrl::SetColumn(int column, const LVCOLUMNW* info) {
  return AsBool(SendMessage(LVM_SETCOLUMNW, static_cast<WPARAM>(column), AsLParam(info)));
}

int CListCtrl::GetColumnWidth(int column) const {
  return static_cast<int>(SendMessage(LVM_GETCOLUMNWIDTH, static_cast<WPARAM>(column)));
}

BOOL CListCtrl::SetColumnWidth(int column, int width) {
  return AsBool(SendMessage(LVM_SETCOLUMNWIDTH, static_cast<WPARAM>(column), MAKELPARAM(width, 0)));
}

// ---- items ----

int CListCtrl::GetItemCount() const { return static_cast<int>(SendMessage(LVM_GETITEMCOUNT)); }

int CListCtrl::InsertItem(const LVITEMW* item) { return static_cast<int>(SendMessage(LVM_INSERTITEMW, 0, AsLParam(item))); }

int CListCtrl::InsertItem(int index, LPCWSTR text) { return InsertItem(LVIF_TEXT, index, text, 0, 0, 0, 0); }

int CListCtrl::InsertItem(int index, LPCWSTR text, int image) {
  return InsertItem(LVIF_TEXT | LVIF_IMAGE, index, text, 0, 0, image, 0);
}

int CListCtrl::InsertItem(UINT mask, int index, LPCWSTR text, UINT state, UINT stateMask, int image, LPARAM lParam) {
  LVITEMW item = ItemOf(mask, index, 0, text, image, state, stateMask, lParam);
  return InsertItem(&item);
}

BOOL CListCtrl::DeleteItem(int index) { return AsBool(SendMessage(LVM_DELETEITEM, static_cast<WPARAM>(index))); }
BOOL CListCtrl::DeleteAllItems() { return AsBool(SendMessage(LVM_DELETEALLITEMS)); }
BOOL CListCtrl::GetItem(LVITEMW* item) const { return AsBool(SendMessage(LVM_GETITEMW, 0, AsLParam(item))); }
BOOL CListCtrl::SetItem(const LVITEMW* item) { return AsBool(SendMessage(LVM_SETITEMW, 0, AsLParam(item))); }

BOOL CListCtrl::SetItem(int index, int subItem, UINT mask, LPCWSTR text, int image, UINT state, UINT stateMask,
                        LPARAM lParam) {
  LVITEMW item = ItemOf(mask, index, subItem, text, image, state, stateMask, lParam);
  return SetItem(&item);
}

int CListCtrl::GetItemText(int index, int subItem, LPWSTR text, int length) const {
  LVITEMW item{};
  item.iSubItem = subItem;
  item.pszText = text;
  item.cchTextMax = length;
  return static_cast<int>(SendMessage(LVM_GETITEMTEXTW, static_cast<WPARAM>(index), AsLParam(&item)));
}

CString CListCtrl::GetItemText(int index, int subItem) const {
  // The list answers how much it copied, cut to the room given: grow until the text fits.
  CString text;
  for (int room = 256;; room *= 2) {
    int copied = GetItemText(index, subItem, text.GetBuffer(room), room);
    text.ReleaseBuffer(copied);
    if (copied < room - 1) return text;
  }
}

BOOL CListCtrl::SetItemText(int index, int subItem, LPCWSTR text) {
  LVITEMW item{};
  item.iSubItem = subItem;
  item.pszText = const_cast<LPWSTR>(text);
  return AsBool(SendMessage(LVM_SETITEMTEXTW, static_cast<WPARAM>(index), AsLParam(&item)));
}

DWORD_PTR CListCtrl::GetItemData(int index) const {
  LVITEMW item{};
  item.mask = LVIF_PARAM;
  item.iItem = index;
  return GetItem(&item) ? static_cast<DWORD_PTR>(item.lParam) : 0;
}

BOOL CListCtrl::SetItemData(int index, DWORD_PTR data) {
  return SetItem(index, 0, LVIF_PARAM, nullptr, 0, 0, 0, static_cast<LPARAM>(data));
}

UINT CListCtrl::GetItemState(int index, UINT mask) const {
  return static_cast<UINT>(SendMessage(LVM_GETITEMSTATE, static_cast<WPARAM>(index), static_cast<LPARAM>(mask)));
}

BOOL CListCtrl::SetItemState(int index, UINT state, UINT mask) {
  LVITEMW item{};
  item.state = state;
  item.stateMask = mask;
  return SetItemState(index, &item);
}

BOOL CListCtrl::SetItemState(int index, LVITEMW* item) {
  return AsBool(SendMessage(LVM_SETITEMSTATE, static_cast<WPARAM>(index), AsLParam(item)));
}

int CListCtrl::FindItem(LVFINDINFOW* find, int start) const {
  return static_cast<int>(SendMessage(LVM_FINDITEMW, static_cast<WPARAM>(start), AsLParam(find)));
}

// ---- selection, finding and geometry ----

int CListCtrl::GetNextItem(int index, int flags) const {
  return static_cast<int>(SendMessage(LVM_GETNEXTITEM, static_cast<WPARAM>(index), MAKELPARAM(flags, 0)));
}

UINT CListCtrl::GetSelectedCount() const { return static_cast<UINT>(SendMessage(LVM_GETSELECTEDCOUNT)); }

POSITION CListCtrl::GetFirstSelectedItemPosition() const {
  int first = GetNextItem(-1, LVNI_SELECTED);
  return first >= 0 ? PositionOfIndex(first) : nullptr;
}

int CListCtrl::GetNextSelectedItem(POSITION& position) const {
  int index = static_cast<int>(reinterpret_cast<INT_PTR>(position) - 1);
  int next = GetNextItem(index, LVNI_SELECTED);
  position = next >= 0 ? PositionOfIndex(next) : nullptr;
  return index;
}

int CListCtrl::GetSelectionMark() const { return static_cast<int>(SendMessage(LVM_GETSELECTIONMARK)); }

int CListCtrl::SetSelectionMark(int index) {
  return static_cast<int>(SendMessage(LVM_SETSELECTIONMARK, 0, static_cast<LPARAM>(index)));
}

int CListCtrl::HitTest(LVHITTESTINFO* info) const { return static_cast<int>(SendMessage(LVM_HITTEST, 0, AsLParam(info))); }

int CListCtrl::HitTest(CPoint point, UINT* flags) const {
  LVHITTESTINFO info{};
  info.pt = point;
  int index = HitTest(&info);
  if (flags != nullptr) *flags = info.flags;
  return index;
}

int CListCtrl::SubItemHitTest(LVHITTESTINFO* info) {
  return static_cast<int>(SendMessage(LVM_SUBITEMHITTEST, 0, AsLParam(info)));
}

BOOL CListCtrl::GetItemRect(int index, LPRECT rect, UINT part) const {
  rect->left = static_cast<LONG>(part);
  return AsBool(SendMessage(LVM_GETITEMRECT, static_cast<WPARAM>(index), AsLParam(rect)));
}

BOOL CListCtrl::GetSubItemRect(int index, int subItem, int part, CRect& rect) const {
  rect.top = subItem;
  rect.left = part;
  return AsBool(SendMessage(LVM_GETSUBITEMRECT, static_cast<WPARAM>(index), AsLParam(static_cast<RECT*>(&rect))));
}

BOOL CListCtrl::EnsureVisible(int index, BOOL partialOk) {
  return AsBool(SendMessage(LVM_ENSUREVISIBLE, static_cast<WPARAM>(index), MAKELPARAM(partialOk, 0)));
}

int CListCtrl::GetTopIndex() const { return static_cast<int>(SendMessage(LVM_GETTOPINDEX)); }
int CListCtrl::GetCountPerPage() const { return static_cast<int>(SendMessage(LVM_GETCOUNTPERPAGE)); }

BOOL CListCtrl::RedrawItems(int first, int last) {
  return AsBool(SendMessage(LVM_REDRAWITEMS, static_cast<WPARAM>(first), static_cast<LPARAM>(last)));
}

BOOL CListCtrl::Update(int index) { return AsBool(SendMessage(LVM_UPDATE, static_cast<WPARAM>(index))); }

// ---- sorting ----

BOOL CListCtrl::SortItems(PFNLVCOMPARE compare, DWORD_PTR data) {
  return AsBool(SendMessage(LVM_SORTITEMS, static_cast<WPARAM>(data), reinterpret_cast<LPARAM>(compare)));
}

BOOL CListCtrl::SortItemsEx(PFNLVCOMPARE compare, DWORD_PTR data) {
  return AsBool(SendMessage(LVM_SORTITEMSEX, static_cast<WPARAM>(data), reinterpret_cast<LPARAM>(compare)));
}

// ---- looks ----

DWORD CListCtrl::GetExtendedStyle() const { return static_cast<DWORD>(SendMessage(LVM_GETEXTENDEDLISTVIEWSTYLE)); }

DWORD CListCtrl::SetExtendedStyle(DWORD style) {
  return static_cast<DWORD>(SendMessage(LVM_SETEXTENDEDLISTVIEWSTYLE, 0, static_cast<LPARAM>(style)));
}

CImageList* CListCtrl::SetImageList(CImageList* list, int kind) {
  auto previous = reinterpret_cast<HIMAGELIST>(SendMessage(
      LVM_SETIMAGELIST, static_cast<WPARAM>(kind), AsLParam(list != nullptr ? list->m_hImageList : nullptr)));
  return CImageList::FromHandle(previous);
}

CImageList* CListCtrl::GetImageList(int kind) const {
  return CImageList::FromHandle(reinterpret_cast<HIMAGELIST>(SendMessage(LVM_GETIMAGELIST, static_cast<WPARAM>(kind))));
}

COLORREF CListCtrl::GetBkColor() const { return static_cast<COLORREF>(SendMessage(LVM_GETBKCOLOR)); }
BOOL CListCtrl::SetBkColor(COLORREF color) { return AsBool(SendMessage(LVM_SETBKCOLOR, 0, static_cast<LPARAM>(color))); }
COLORREF CListCtrl::GetTextColor() const { return static_cast<COLORREF>(SendMessage(LVM_GETTEXTCOLOR)); }

BOOL CListCtrl::SetTextColor(COLORREF color) {
  return AsBool(SendMessage(LVM_SETTEXTCOLOR, 0, static_cast<LPARAM>(color)));
}

COLORREF CListCtrl::GetTextBkColor() const { return static_cast<COLORREF>(SendMessage(LVM_GETTEXTBKCOLOR)); }

BOOL CListCtrl::SetTextBkColor(COLORREF color) {
  return AsBool(SendMessage(LVM_SETTEXTBKCOLOR, 0, static_cast<LPARAM>(color)));
}

CSize CListCtrl::SetIconSpacing(int cx, int cy) {
  auto previous = static_cast<DWORD>(SendMessage(LVM_SETICONSPACING, 0, MAKELPARAM(cx, cy)));
  return CSize(LOWORD(previous), HIWORD(previous));
}

CWnd* CListCtrl::GetHeaderCtrl() const { return CWnd::FromHandle(reinterpret_cast<HWND>(SendMessage(LVM_GETHEADER))); }
