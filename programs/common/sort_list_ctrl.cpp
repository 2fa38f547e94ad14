#include "sort_list_ctrl.h"

#include <climits>
#include <cstdlib>

BEGIN_MESSAGE_MAP(CSortListCtrl, CColorListCtrl)
  ON_NOTIFY_REFLECT(LVN_COLUMNCLICK, &CSortListCtrl::OnColumnClick)
  ON_WM_VSCROLL()
  ON_WM_HSCROLL()
  ON_WM_DESTROY()
END_MESSAGE_MAP()

namespace {

constexpr int kSizeColumn = 1;
constexpr int kDateColumn = 2;
constexpr int kTypeColumn = 3;
constexpr int kFolderImage = 3;
constexpr WCHAR kParentRowName[] = u"..|3;";
constexpr WCHAR kParentRowType[] = u"..";

bool IsDigit(WCHAR c) { return c >= u'0' && c <= u'9'; }

// The decimal number at `first` of `text`, read over at most `count` characters and never past
// the text's end: an optional sign, then digits up to the first other character; saturates.
int DecimalAt(const CString& text, int first, int count = INT_MAX) {
  int end = count > text.GetLength() - first ? text.GetLength() : first + count;
  int at = first;
  bool negative = false;
  if (at < end && (text[at] == u'-' || text[at] == u'+')) negative = text[at++] == u'-';
  long long value = 0;
  for (; at < end && IsDigit(text[at]); ++at) {
    value = value * 10 + (text[at] - u'0');
    if (value > INT_MAX) value = static_cast<long long>(INT_MAX) + 1;
  }
  if (negative) value = -value;
  if (value > INT_MAX) return INT_MAX;
  return value < INT_MIN ? INT_MIN : static_cast<int>(value);
}

// The image number of a "name|image;" text (0 without a bar).
int ImageOf(const CString& text) {
  int bar = text.Find(u'|');
  return bar < 0 ? 0 : DecimalAt(text, bar + 1);
}

bool AllDigits(const CString& text) {
  for (int i = 0; i < text.GetLength(); ++i) {
    if (!IsDigit(text[i])) return false;
  }
  return true;
}

int Order(long long first, long long second) { return first < second ? -1 : first > second ? 1 : 0; }

// A size text without its unit (the last two characters) and its grouping separators.
int NumberOf(const CString& text) {
  CString digits;
  for (int i = 0; i < text.GetLength() - 2; ++i) {
    if (IsDigit(text[i])) digits += text[i];
  }
  return DecimalAt(digits, 0);
}

int CompareNumbers(const CString& x, const CString& y) { return Order(NumberOf(x), NumberOf(y)); }

// "dd?mm?yyyy..." texts by year, month, then day.
int CompareDayMonthYear(const CString& x, const CString& y) {
  const int parts[3][2] = {{6, 4}, {3, 2}, {0, 2}};
  for (const auto& part : parts) {
    int order = Order(DecimalAt(x, part[0], part[1]), DecimalAt(y, part[0], part[1]));
    if (order != 0) return order;
  }
  return 0;
}

int CompareMoments(const SYSTEMTIME& x, const SYSTEMTIME& y) {
  const WORD SYSTEMTIME::*fields[] = {&SYSTEMTIME::wYear,   &SYSTEMTIME::wMonth,  &SYSTEMTIME::wDay,
                                      &SYSTEMTIME::wHour,   &SYSTEMTIME::wMinute, &SYSTEMTIME::wSecond,
                                      &SYSTEMTIME::wMilliseconds};
  for (auto field : fields) {
    int order = Order(x.*field, y.*field);
    if (order != 0) return order;
  }
  return 0;
}

// The two items of one comparison: their records, the sort column and direction.
struct ItemPair {
  const SortItemData* first;
  const SortItemData* second;
  int column;
  bool ascending;

  static const CString& TextOf(const SortItemData* record, int column) {
    static const CString kNone;
    if (record == nullptr || column < 0 || static_cast<size_t>(column) >= record->texts.size()) return kNone;
    return record->texts[static_cast<size_t>(column)];
  }
  const CString& a() const { return TextOf(first, column); }
  const CString& b() const { return TextOf(second, column); }

  // `order` was worked out for (a, b): the other way round when descending.
  int Directed(int order) const { return ascending ? order : -order; }
  int CompareTexts() const { return ascending ? lstrcmpW(a(), b()) : lstrcmpW(b(), a()); }
  int CompareAsNumbers() const { return Directed(CompareNumbers(a(), b())); }

  // A row without a time value goes before the rows with one, whichever the direction.
  int CompareTimes() const {
    const auto* x = reinterpret_cast<const SYSTEMTIME*>(first != nullptr ? first->userValue : 0);
    const auto* y = reinterpret_cast<const SYSTEMTIME*>(second != nullptr ? second->userValue : 0);
    if (x == nullptr || y == nullptr) return Order(x != nullptr, y != nullptr);
    return Directed(CompareMoments(*x, *y));
  }

  // Folders (kind 3) before files (kind 1) when ascending, after them when descending.
  int CompareKindsThenTexts() const {
    int kindA = ImageOf(a()) == kFolderImage ? 3 : 1;
    int kindB = ImageOf(b()) == kFolderImage ? 3 : 1;
    if (kindA != kindB) return Directed(Order(kindB, kindA));
    return CompareTexts();
  }
};

int CompareNames(const ItemPair& items) {
  if (items.a() == kParentRowName) return -1;
  if (items.b() == kParentRowName) return 1;
  if (items.a().IsEmpty()) return -1;
  if (items.b().IsEmpty()) return 1;
  if (AllDigits(items.a())) return items.CompareAsNumbers();
  if (items.column == kDateColumn) return items.CompareTimes();
  return items.CompareKindsThenTexts();
}

int CompareSizes(const ItemPair& items) {
  if (items.a().IsEmpty()) return -1;
  if (items.b().IsEmpty()) return 1;
  return items.CompareAsNumbers();
}

int CompareTypes(const ItemPair& items) {
  const CString& a = items.a();
  if (a == kParentRowType) return -1;
  if (items.b() == kParentRowType) return 1;
  if (AllDigits(a)) return items.CompareAsNumbers();
  if (a.GetLength() == 18 && IsDigit(a[0]) && IsDigit(a[1])) return items.Directed(CompareDayMonthYear(a, items.b()));
  return items.CompareTexts();
}

}  // namespace

CSortListCtrl::~CSortListCtrl() {
  // The window outliving its object would keep the records where nothing frees them.
  if (GetSafeHwnd() != nullptr) FreeItemRecords();
}

// ---- columns ----

BOOL CSortListCtrl::SetHeadings(LPCWSTR headings) {
  CString text(headings);
  for (int at = 0;;) {
    int bar = text.Find(u'|', at);
    if (bar < 0) return TRUE;
    int semicolon = text.Find(u';', bar + 1);
    int end = semicolon < 0 ? text.GetLength() : semicolon;
    CString heading = text.Mid(at, bar - at);
    int width = DecimalAt(text, bar + 1, end - bar - 1);
    int format = columnCount_ == kSizeColumn ? LVCFMT_RIGHT : LVCFMT_LEFT;
    if (InsertColumn(columnCount_, heading, format, width) < 0) return FALSE;
    ++columnCount_;
    at = end < text.GetLength() ? end + 1 : end;
  }
}

BOOL CSortListCtrl::SetHeadings(UINT stringId) {
  CString headings;
  headings.LoadString(stringId);
  return SetHeadings(headings);
}

void CSortListCtrl::LoadColumnInfo() {
  CWinApp* app = AfxGetApp();
  if (app == nullptr) return;
  CString entry;
  entry.Format(u"%d", GetDlgCtrlID());
  BYTE* block = nullptr;
  UINT bytes = 0;
  if (app->GetProfileBinary(u"ListCtrls", entry, &block, &bytes)) delete[] block;
}

// ---- items ----

int CSortListCtrl::AddItemTexts(std::initializer_list<LPCWSTR> texts) {
  if (columnCount_ == 0 || texts.size() != static_cast<size_t>(columnCount_)) return -1;
  auto* record = new SortItemData;
  for (LPCWSTR text : texts) record->texts.emplace_back(text != nullptr ? text : u"");
  const CString& first = record->texts.front();
  int bar = first.Find(u'|');
  CString name = bar < 0 ? first : first.Left(bar);
  int index = InsertItem(LVIF_TEXT | LVIF_IMAGE | LVIF_PARAM, GetItemCount(), name, 0, 0, ImageOf(first),
                         reinterpret_cast<LPARAM>(record));
  if (index < 0) {
    delete record;
    return -1;
  }
  for (int column = 1; column < columnCount_; ++column) {
    CListCtrl::SetItemText(index, column, record->texts[static_cast<size_t>(column)]);
  }
  return index;
}

SortItemData* CSortListCtrl::RecordOf(int item) const {
  if (item < 0 || item >= GetItemCount()) return nullptr;
  return reinterpret_cast<SortItemData*>(CListCtrl::GetItemData(item));
}

BOOL CSortListCtrl::SetItemData(int item, DWORD_PTR value) {
  SortItemData* record = RecordOf(item);
  if (record == nullptr) return FALSE;
  record->userValue = value;
  return TRUE;
}

DWORD_PTR CSortListCtrl::GetItemData(int item) const {
  SortItemData* record = RecordOf(item);
  return record != nullptr ? record->userValue : 0;
}

BOOL CSortListCtrl::SetItemText(int item, int column, LPCWSTR text) {
  if (column < 0 || !CListCtrl::SetItemText(item, column, text)) return FALSE;
  if (SortItemData* record = RecordOf(item)) {
    // A column added after the item was: its copy starts here.
    if (static_cast<size_t>(column) >= record->texts.size()) record->texts.resize(static_cast<size_t>(column) + 1);
    record->texts[static_cast<size_t>(column)] = CString(text != nullptr ? text : u"");
  }
  return TRUE;
}

BOOL CSortListCtrl::DeleteItem(int item) {
  SortItemData* record = RecordOf(item);
  DWORD_PTR userValue = record != nullptr ? record->userValue : 0;
  if (record != nullptr) {
    delete record;
    CListCtrl::SetItemData(item, 0);
  }
  std::free(reinterpret_cast<void*>(userValue));
  return CListCtrl::DeleteItem(item);
}

BOOL CSortListCtrl::DeleteAllItems() {
  FreeItemRecords();
  return CListCtrl::DeleteAllItems();
}

void CSortListCtrl::FreeItemRecords() {
  for (int item = 0; item < GetItemCount(); ++item) {
    if (SortItemData* record = RecordOf(item)) {
      delete record;
      CListCtrl::SetItemData(item, 0);
    }
  }
}

// ---- sorting ----

void CSortListCtrl::Sort(int column, BOOL ascending) {
  sortColumn_ = column;
  ascending_ = ascending;
  SortItems(&CSortListCtrl::CompareItems, reinterpret_cast<DWORD_PTR>(this));
}

int CSortListCtrl::CompareItems(LPARAM first, LPARAM second, LPARAM self) {
  const auto* list = reinterpret_cast<const CSortListCtrl*>(self);
  ItemPair items{reinterpret_cast<const SortItemData*>(first), reinterpret_cast<const SortItemData*>(second),
                 list->sortColumn_, list->ascending_ != FALSE};
  switch (list->sortColumn_) {
    case kTypeColumn: return CompareTypes(items);
    case kSizeColumn: return CompareSizes(items);
    default: return CompareNames(items);
  }
}

void CSortListCtrl::OnColumnClick(NMHDR* header, LRESULT* result) {
  int column = reinterpret_cast<NMLISTVIEW*>(header)->iSubItem;
  BOOL ascending = column != sortColumn_ ? TRUE : !ascending_;
  Sort(column, ascending);
  *result = 0;
}

// ---- window messages ----

void CSortListCtrl::OnVScroll(UINT code, UINT position, CWnd* scrollBar) {
  Invalidate(TRUE);
  CColorListCtrl::OnVScroll(code, position, scrollBar);
}

void CSortListCtrl::OnHScroll(UINT code, UINT position, CWnd* scrollBar) {
  Invalidate(TRUE);
  CColorListCtrl::OnHScroll(code, position, scrollBar);
}

void CSortListCtrl::OnDestroy() {
  FreeItemRecords();
  CColorListCtrl::OnDestroy();
}
