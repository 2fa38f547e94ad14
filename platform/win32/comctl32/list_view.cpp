#include "list_view.h"
#include "list_view_report.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "../gdi32/bitmap_objects.h"
#include "../gdi32/blits.h"
#include "../gdi32/device_context.h"
#include "../gdi32/gdi_objects.h"
#include "../gdi32/stock_objects.h"
#include "../gdi32/text_metrics.h"
#include "../gdi32/text_output.h"
#include "../kernel32/text_comparison.h"
#include "../user32/cursors.h"
#include "../user32/dialog.h"
#include "../user32/draw_text.h"
#include "../user32/input_types.h"
#include "../user32/keyboard_input.h"
#include "../user32/mouse_input.h"
#include "../user32/system_colors.h"
#include "../user32/window.h"
#include "../user32/window_class.h"
#include "../user32/window_dc.h"
#include "../user32/window_messages.h"
#include "list_scroll_bars.h"
#include "list_view_images.h"
#include "list_view_sort.h"
#include "themed_drawing.h"

namespace platform::win32::comctl32 {
namespace {

// Room between a cell's edges and its text: sub-items, and the label after an icon.
constexpr LONG kCellTextMargin = 6;
constexpr LONG kLabelTextMargin = 2;
// A report row's height over its font's.
constexpr LONG kRowOverFont = 4;
// The icon view's cell when no spacing was set, and its gaps.
constexpr SIZE kDefaultIconSpacing{76, 76};
constexpr LONG kIconTopGap = 4;
// Rows (or, in icon view, pixels) a wheel notch, an arrow of a bar and a key scroll.
constexpr int kWheelRows = 3;
constexpr int kIconLine = 20;
constexpr int kHorizontalLine = 15;
// The frame of the flat client edge.
constexpr COLORREF kBorderColor = RGB(130, 135, 144);

struct SubText {
  std::u16string text;
  bool callback = false;
};

struct Item {
  std::vector<SubText> texts;  // by sub-item
  int image = 0;
  LPARAM lParam = 0;
  UINT state = 0;
  int indent = 0;
};

// Where a column is, as the header lays it out (scrolled).
struct ColumnPlace {
  LONG left = 0;
  LONG right = 0;
  int fmt = LVCFMT_LEFT;
  int subItem = 0;
};

// A press of a mouse button on the client area, until its release or a drag.
struct Press {
  bool active = false;
  bool right = false;
  int item = -1;
  int subItem = 0;
  POINT at{};
  bool selectAloneAtRelease = false;
  UINT keys = 0;
};

// A drag of a scroll bar's thumb.
struct ThumbDrag {
  bool active = false;
  bool vertical = true;
  int startPos = 0;
  POINT start{};
};

struct ListView {
  HWND hwnd = nullptr;
  HWND header = nullptr;
  std::vector<Item> items;
  std::vector<int> columnSubItems;  // by column index
  DWORD exStyle = 0;
  HFONT font = nullptr;
  std::array<HIMAGELIST, 4> images{};
  COLORREF background = 0;
  COLORREF textColor = 0;
  COLORREF textBackground = CLR_DEFAULT;
  SIZE iconSpacing = kDefaultIconSpacing;
  int focused = -1;
  int mark = -1;
  bool hasFocus = false;
  ScrollRange vertical;    // rows in report view, pixels in icon view
  ScrollRange horizontal;  // pixels, report view only
  LONG headerHeight = 0;
  LONG textHeight = 0;  // the font's, measured when the font changes
  bool updatingBars = false;
  // Where LayoutHeader last put the header; a header that stays where it is is not moved again.
  std::optional<WINDOWPOS> headerPlace;
  // The window's list-view styles (its low word), kept from its creation and every
  // WM_STYLECHANGED: the list asks for them on every item it touches.
  DWORD listStyles = 0;
  Press press;
  ThumbDrag thumb;
};

ListView* ListOf(HWND hwnd) { return reinterpret_cast<ListView*>(GetWindowLongPtrW(hwnd, 0)); }
DWORD StyleOf(HWND hwnd) { return static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_STYLE)); }
constexpr DWORD kListStyleBits = 0xFFFF;
DWORD ListStylesOf(const ListView& lv) { return lv.listStyles; }
DWORD ViewOf(const ListView& lv) { return ListStylesOf(lv) & LVS_TYPEMASK; }
bool IsReport(const ListView& lv) { return ViewOf(lv) == LVS_REPORT; }
int Count(const ListView& lv) { return static_cast<int>(lv.items.size()); }
bool ValidItem(const ListView& lv, int i) { return i >= 0 && i < Count(lv); }

HFONT FontOf(const ListView& lv) {
  return lv.font != nullptr ? lv.font : static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
}

RECT ClientOf(const ListView& lv) {
  RECT r{};
  GetClientRect(lv.hwnd, &r);
  return r;
}

POINT PointOf(LPARAM lParam) { return POINT{static_cast<SHORT>(LOWORD(lParam)), static_cast<SHORT>(HIWORD(lParam))}; }

bool Inside(const RECT& r, POINT p) { return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom; }

// ---- measures ----

LONG MeasureTextHeight(const ListView& lv) {
  HDC dc = GetDC(lv.hwnd);
  HGDIOBJ previous = SelectObject(dc, FontOf(lv));
  TEXTMETRICW metrics{};
  GetTextMetricsW(dc, &metrics);
  SelectObject(dc, previous);
  ReleaseDC(lv.hwnd, dc);
  return metrics.tmHeight;
}

LONG TextHeight(const ListView& lv) { return lv.textHeight; }

// The width of `text` in the DC's font.
LONG WidthIn(HDC dc, const std::u16string& text) {
  SIZE size{};
  if (!text.empty()) GetTextExtentPoint32W(dc, text.c_str(), static_cast<INT>(text.size()), &size);
  return size.cx;
}

// Measures with the list's font in a DC of the list's.
class Measure {
 public:
  explicit Measure(const ListView& lv) : hwnd_(lv.hwnd), dc_(GetDC(lv.hwnd)), previous_(SelectObject(dc_, FontOf(lv))) {}
  ~Measure() {
    SelectObject(dc_, previous_);
    ReleaseDC(hwnd_, dc_);
  }
  Measure(const Measure&) = delete;
  Measure& operator=(const Measure&) = delete;
  LONG Width(const std::u16string& text) const { return WidthIn(dc_, text); }

 private:
  HWND hwnd_;
  HDC dc_;
  HGDIOBJ previous_;
};

LONG TextWidth(const ListView& lv, const std::u16string& text) { return text.empty() ? 0 : Measure(lv).Width(text); }

SIZE SmallIconSize(const ListView& lv) { return ImageListSize(lv.images[LVSIL_SMALL]); }
SIZE StateIconSize(const ListView& lv) { return ImageListSize(lv.images[LVSIL_STATE]); }
SIZE LargeIconSize(const ListView& lv) {
  SIZE size = ImageListSize(lv.images[LVSIL_NORMAL]);
  return size.cx > 0 ? size : SIZE{GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON)};
}

LONG RowHeight(const ListView& lv) {
  LONG icon = std::max(SmallIconSize(lv).cy, StateIconSize(lv).cy);
  return std::max(TextHeight(lv) + kRowOverFont, icon + 1);
}

int IconColumns(const ListView& lv) {
  RECT c = ClientOf(lv);
  return std::max(1, static_cast<int>((c.right - c.left) / std::max<LONG>(1, lv.iconSpacing.cx)));
}

std::vector<ColumnPlace> Columns(const ListView& lv) {
  std::vector<ColumnPlace> places;
  LONG left = -lv.horizontal.pos;
  for (size_t i = 0; i < lv.columnSubItems.size(); ++i) {
    HDITEMW item{};
    item.mask = HDI_WIDTH | HDI_FORMAT;
    SendMessageW(lv.header, HDM_GETITEMW, i, reinterpret_cast<LPARAM>(&item));
    ColumnPlace place;
    place.left = left;
    place.right = left + item.cxy;
    place.fmt = i == 0 ? LVCFMT_LEFT : item.fmt & LVCFMT_JUSTIFYMASK;  // the first column is always left-aligned
    place.subItem = lv.columnSubItems[i];
    places.push_back(place);
    left = place.right;
  }
  return places;
}

LONG ColumnsWidth(const ListView& lv) {
  std::vector<ColumnPlace> columns = Columns(lv);
  return columns.empty() ? 0 : columns.back().right - columns.front().left;
}

// ---- item geometry ----

RECT ReportRow(const ListView& lv, int i, const std::vector<ColumnPlace>& columns) {
  LONG rowHeight = RowHeight(lv);
  LONG top = lv.headerHeight + static_cast<LONG>(i - lv.vertical.pos) * rowHeight;
  LONG left = columns.empty() ? -lv.horizontal.pos : columns.front().left;
  LONG right = columns.empty() ? left : columns.back().right;
  return RECT{left, top, right, top + rowHeight};
}

// The parts of the first column of a report row: state icon, icon, label.
struct FirstColumnParts {
  RECT state{};
  RECT icon{};
  RECT label{};
};

FirstColumnParts FirstColumn(const ListView& lv, const Item& item, const RECT& row, const ColumnPlace& column) {
  FirstColumnParts parts;
  LONG x = column.left;
  SIZE small = SmallIconSize(lv);
  SIZE state = StateIconSize(lv);
  x += item.indent * small.cx;
  if (state.cx > 0) {
    parts.state = RECT{x, row.top, x + state.cx, row.bottom};
    x += state.cx;
  }
  parts.icon = RECT{x, row.top, x + small.cx, row.bottom};
  x += small.cx;
  parts.label = RECT{std::min(x, column.right), row.top, column.right, row.bottom};
  return parts;
}

RECT IconCell(const ListView& lv, int i) {
  int columns = IconColumns(lv);
  LONG x = static_cast<LONG>(i % columns) * lv.iconSpacing.cx;
  LONG y = static_cast<LONG>(i / columns) * lv.iconSpacing.cy - lv.vertical.pos;
  return RECT{x, y, x + lv.iconSpacing.cx, y + lv.iconSpacing.cy};
}

RECT IconOfCell(const ListView& lv, const RECT& cell) {
  SIZE icon = LargeIconSize(lv);
  LONG x = cell.left + (cell.right - cell.left - icon.cx) / 2;
  return RECT{x, cell.top + kIconTopGap, x + icon.cx, cell.top + kIconTopGap + icon.cy};
}

RECT LabelOfCell(const ListView& lv, const RECT& cell) {
  RECT icon = IconOfCell(lv, cell);
  return RECT{cell.left + 2, icon.bottom + 2, cell.right - 2, std::min(cell.bottom, icon.bottom + 2 + 2 * TextHeight(lv))};
}

// LVM_GETITEMRECT's answer for item i and part `code`; false for a bad item or code.
bool ItemRect(const ListView& lv, int i, int code, RECT* out) {
  if (!ValidItem(lv, i) || code < LVIR_BOUNDS || code > LVIR_SELECTBOUNDS) return false;
  if (!IsReport(lv)) {
    RECT cell = IconCell(lv, i);
    switch (code) {
      case LVIR_ICON: *out = IconOfCell(lv, cell); break;
      case LVIR_LABEL: *out = LabelOfCell(lv, cell); break;
      default: *out = cell; break;
    }
    return true;
  }
  std::vector<ColumnPlace> columns = Columns(lv);
  RECT row = ReportRow(lv, i, columns);
  if (columns.empty()) {
    *out = row;
    return true;
  }
  FirstColumnParts parts = FirstColumn(lv, lv.items[static_cast<size_t>(i)], row, columns.front());
  switch (code) {
    case LVIR_ICON: *out = parts.icon; break;
    case LVIR_LABEL: *out = parts.label; break;
    case LVIR_SELECTBOUNDS:
      *out = (lv.exStyle & LVS_EX_FULLROWSELECT) != 0 ? RECT{parts.icon.left, row.top, row.right, row.bottom}
                                                      : RECT{parts.icon.left, row.top, parts.label.right, row.bottom};
      break;
    default: *out = row; break;
  }
  return true;
}

void InvalidateItem(const ListView& lv, int i) {
  if (!ValidItem(lv, i)) return;
  if (!IsReport(lv)) {
    RECT cell = IconCell(lv, i);
    InvalidateRect(lv.hwnd, &cell, FALSE);
    return;
  }
  // A report row is repainted across the whole client width, so its columns do not matter; a row
  // scrolled out of the client has nothing to repaint.
  RECT client = ClientOf(lv);
  RECT row = ReportRow(lv, i, {});
  row.left = client.left;
  row.right = client.right;
  if (row.bottom <= client.top || row.top >= client.bottom) return;
  InvalidateRect(lv.hwnd, &row, FALSE);
}

// ---- hit testing ----

struct Hit {
  UINT flags = LVHT_NOWHERE;
  int item = -1;
  int subItem = 0;
};

UINT OutsideFlags(const RECT& client, POINT p) {
  UINT flags = 0;
  if (p.y < client.top) flags |= LVHT_ABOVE;
  if (p.y >= client.bottom) flags |= LVHT_BELOW;
  if (p.x < client.left) flags |= LVHT_TOLEFT;
  if (p.x >= client.right) flags |= LVHT_TORIGHT;
  return flags;
}

Hit ReportHit(const ListView& lv, POINT p, bool subItems) {
  Hit hit;
  if (p.y < lv.headerHeight) return hit;
  int row = lv.vertical.pos + static_cast<int>((p.y - lv.headerHeight) / RowHeight(lv));
  if (!ValidItem(lv, row)) return hit;
  std::vector<ColumnPlace> columns = Columns(lv);
  for (size_t c = 0; c < columns.size(); ++c) {
    if (p.x < columns[c].left || p.x >= columns[c].right) continue;
    if (c == 0) {
      RECT rowRect = ReportRow(lv, row, columns);
      FirstColumnParts parts = FirstColumn(lv, lv.items[static_cast<size_t>(row)], rowRect, columns[0]);
      hit.flags = Inside(parts.state, p) ? LVHT_ONITEMSTATEICON : Inside(parts.icon, p) ? LVHT_ONITEMICON : LVHT_ONITEMLABEL;
    } else if (subItems || (lv.exStyle & LVS_EX_FULLROWSELECT) != 0) {
      hit.flags = LVHT_ONITEMLABEL;
    } else {
      return hit;
    }
    hit.item = row;
    hit.subItem = subItems ? columns[c].subItem : 0;
    return hit;
  }
  return hit;
}

Hit IconHit(const ListView& lv, POINT p) {
  Hit hit;
  int columns = IconColumns(lv);
  LONG y = p.y + lv.vertical.pos;
  if (p.x < 0 || y < 0 || p.x >= columns * lv.iconSpacing.cx) return hit;
  int i = static_cast<int>(y / lv.iconSpacing.cy) * columns + static_cast<int>(p.x / lv.iconSpacing.cx);
  if (!ValidItem(lv, i)) return hit;
  RECT cell = IconCell(lv, i);
  if (Inside(IconOfCell(lv, cell), p)) {
    hit.flags = LVHT_ONITEMICON;
  } else if (Inside(LabelOfCell(lv, cell), p)) {
    hit.flags = LVHT_ONITEMLABEL;
  } else {
    return hit;
  }
  hit.item = i;
  return hit;
}

Hit HitTest(const ListView& lv, POINT p, bool subItems) {
  UINT outside = OutsideFlags(ClientOf(lv), p);
  if (outside != 0) {
    Hit hit;
    hit.flags = outside;
    return hit;
  }
  return IsReport(lv) ? ReportHit(lv, p, subItems) : IconHit(lv, p);
}

// ---- notifications ----

LRESULT NotifyItem(const ListView& lv, UINT code, int i, UINT newState = 0, UINT oldState = 0, UINT changed = 0,
                   POINT at = POINT{}) {
  NMLISTVIEW nm{};
  nm.iItem = i;
  nm.uNewState = newState;
  nm.uOldState = oldState;
  nm.uChanged = changed;
  nm.ptAction = at;
  if (ValidItem(lv, i)) nm.lParam = lv.items[static_cast<size_t>(i)].lParam;
  return SendNotification(lv.hwnd, code, &nm.hdr);
}

UINT KeyFlags() {
  UINT flags = 0;
  if (GetKeyState(VK_SHIFT) < 0) flags |= LVKF_SHIFT;
  if (GetKeyState(VK_CONTROL) < 0) flags |= LVKF_CONTROL;
  if (GetKeyState(VK_MENU) < 0) flags |= LVKF_ALT;
  return flags;
}

LRESULT NotifyActivate(const ListView& lv, UINT code, int i, int subItem, POINT at, UINT keys) {
  NMITEMACTIVATE nm{};
  nm.iItem = i;
  nm.iSubItem = subItem;
  nm.ptAction = at;
  nm.uKeyFlags = keys;
  if (ValidItem(lv, i)) nm.lParam = lv.items[static_cast<size_t>(i)].lParam;
  return SendNotification(lv.hwnd, code, &nm.hdr);
}

// ---- texts and images, the parent's when they are callbacks ----

constexpr int kDisplayTextCapacity = 260;

std::u16string AskText(ListView& lv, int i, int subItem) {
  std::array<WCHAR, kDisplayTextCapacity> buffer{};
  NMLVDISPINFOW info{};
  info.item.mask = LVIF_TEXT;
  info.item.iItem = i;
  info.item.iSubItem = subItem;
  info.item.pszText = buffer.data();
  info.item.cchTextMax = kDisplayTextCapacity;
  info.item.lParam = lv.items[static_cast<size_t>(i)].lParam;
  SendNotification(lv.hwnd, LVN_GETDISPINFOW, &info.hdr);
  buffer.back() = 0;
  std::u16string text;
  if (info.item.pszText != nullptr && info.item.pszText != LPSTR_TEXTCALLBACKW) text = info.item.pszText;
  if ((info.item.mask & LVIF_DI_SETITEM) != 0 && ValidItem(lv, i)) {
    auto& texts = lv.items[static_cast<size_t>(i)].texts;
    if (texts.size() <= static_cast<size_t>(subItem)) texts.resize(static_cast<size_t>(subItem) + 1);
    texts[static_cast<size_t>(subItem)] = SubText{text, false};
  }
  return text;
}

std::u16string TextOf(ListView& lv, int i, int subItem) {
  const auto& texts = lv.items[static_cast<size_t>(i)].texts;
  if (subItem < 0 || static_cast<size_t>(subItem) >= texts.size()) return u"";
  if (texts[static_cast<size_t>(subItem)].callback) return AskText(lv, i, subItem);
  return texts[static_cast<size_t>(subItem)].text;
}

int ImageOf(ListView& lv, int i) {
  int image = lv.items[static_cast<size_t>(i)].image;
  if (image != I_IMAGECALLBACK) return image;
  NMLVDISPINFOW info{};
  info.item.mask = LVIF_IMAGE;
  info.item.iItem = i;
  info.item.lParam = lv.items[static_cast<size_t>(i)].lParam;
  SendNotification(lv.hwnd, LVN_GETDISPINFOW, &info.hdr);
  if ((info.item.mask & LVIF_DI_SETITEM) != 0 && ValidItem(lv, i)) lv.items[static_cast<size_t>(i)].image = info.item.iImage;
  return info.item.iImage;
}

void StoreText(Item* item, int subItem, LPCWSTR text) {
  if (subItem < 0) return;
  if (item->texts.size() <= static_cast<size_t>(subItem)) item->texts.resize(static_cast<size_t>(subItem) + 1);
  SubText& slot = item->texts[static_cast<size_t>(subItem)];
  slot.callback = text == LPSTR_TEXTCALLBACKW;
  slot.text = text == nullptr || slot.callback ? u"" : std::u16string(text);
}

int CopyOut(const std::u16string& text, LPWSTR out, int capacity) {
  if (out == nullptr || capacity <= 0) return 0;
  size_t n = std::min(text.size(), static_cast<size_t>(capacity - 1));
  std::copy_n(text.data(), n, out);
  out[n] = 0;
  return static_cast<int>(n);
}

// ---- scrolling ----

void LayoutHeader(ListView& lv) {
  bool shown = IsReport(lv) && (ListStylesOf(lv) & LVS_NOCOLUMNHEADER) == 0;
  if (!shown) {
    lv.headerHeight = 0;
    lv.headerPlace.reset();
    SetWindowPos(lv.header, nullptr, 0, 0, 0, 0, SWP_HIDEWINDOW | SWP_NOZORDER | SWP_NOACTIVATE);
    return;
  }
  RECT client = ClientOf(lv);
  RECT area{-lv.horizontal.pos, 0, client.right, client.bottom};
  WINDOWPOS pos{};
  HDLAYOUT layout{&area, &pos};
  SendMessageW(lv.header, HDM_LAYOUT, 0, reinterpret_cast<LPARAM>(&layout));
  lv.headerHeight = pos.cy;
  const bool placed = lv.headerPlace && lv.headerPlace->x == pos.x && lv.headerPlace->y == pos.y &&
                      lv.headerPlace->cx == pos.cx && lv.headerPlace->cy == pos.cy;
  if (placed) return;
  lv.headerPlace = pos;
  SetWindowPos(lv.header, nullptr, pos.x, pos.y, pos.cx, pos.cy, SWP_SHOWWINDOW | SWP_NOZORDER | SWP_NOACTIVATE);
}

// The content's extent and the view's, in each bar's units, for a client area of `client`.
// `columnsWidth` is the report view's ColumnsWidth, asked once by the caller.
void MeasureRanges(ListView& lv, const RECT& client, LONG columnsWidth) {
  LONG width = client.right - client.left;
  LONG height = client.bottom - client.top;
  if (IsReport(lv)) {
    LONG rowHeight = RowHeight(lv);
    lv.vertical.total = Count(lv);
    lv.vertical.page = std::max<LONG>(0, (height - lv.headerHeight) / rowHeight);
    lv.horizontal.total = static_cast<int>(columnsWidth);
    lv.horizontal.page = width;
  } else {
    int columns = IconColumns(lv);
    int rows = (Count(lv) + columns - 1) / columns;
    lv.vertical.total = rows * lv.iconSpacing.cy;
    lv.vertical.page = height;
    lv.horizontal = ScrollRange{};
  }
  lv.vertical.pos = std::clamp(lv.vertical.pos, 0, lv.vertical.Last());
  lv.horizontal.pos = std::clamp(lv.horizontal.pos, 0, lv.horizontal.Last());
}

// Which bars the content needs in the area the window would have without any, for columns
// `columnsWidth` wide in report view.
void NeededBars(ListView& lv, LONG columnsWidth, bool* vertical, bool* horizontal) {
  *vertical = *horizontal = false;
  if ((ListStylesOf(lv) & LVS_NOSCROLL) != 0) return;
  RECT full = ClientOf(lv);
  DWORD style = StyleOf(lv.hwnd);
  if ((style & WS_VSCROLL) != 0) full.right += GetSystemMetrics(SM_CXVSCROLL);
  if ((style & WS_HSCROLL) != 0) full.bottom += GetSystemMetrics(SM_CYHSCROLL);
  ScrollRange savedV = lv.vertical;
  ScrollRange savedH = lv.horizontal;
  MeasureRanges(lv, full, columnsWidth);
  *horizontal = lv.horizontal.total > lv.horizontal.page;
  RECT less = full;
  if (*horizontal) less.bottom -= GetSystemMetrics(SM_CYHSCROLL);
  MeasureRanges(lv, less, columnsWidth);
  *vertical = lv.vertical.total > lv.vertical.page;
  if (*vertical && !*horizontal && IsReport(lv)) {
    less.right -= GetSystemMetrics(SM_CXVSCROLL);
    MeasureRanges(lv, less, columnsWidth);
    *horizontal = lv.horizontal.total > lv.horizontal.page;
  }
  lv.vertical.pos = savedV.pos;
  lv.horizontal.pos = savedH.pos;
}

// Shows the bars the content needs and sets their ranges; the list repaints when they changed.
void UpdateScrollBars(ListView& lv) {
  if (lv.updatingBars) return;
  lv.updatingBars = true;
  const ScrollRange shownV = lv.vertical;
  const ScrollRange shownH = lv.horizontal;
  // Neither showing the bars nor placing the header changes the columns: their extent is asked once.
  const LONG columnsWidth = IsReport(lv) ? ColumnsWidth(lv) : 0;
  bool vertical = false;
  bool horizontal = false;
  NeededBars(lv, columnsWidth, &vertical, &horizontal);
  const bool barsChanged = ShowScrollBars(lv.hwnd, vertical, horizontal);
  ScrollRange oldV = lv.vertical;
  ScrollRange oldH = lv.horizontal;
  LayoutHeader(lv);
  MeasureRanges(lv, ClientOf(lv), columnsWidth);
  if (lv.horizontal.pos != oldH.pos) LayoutHeader(lv);
  lv.updatingBars = false;
  bool changed = oldV.total != lv.vertical.total || oldV.page != lv.vertical.page || oldV.pos != lv.vertical.pos ||
                 oldH.total != lv.horizontal.total || oldH.page != lv.horizontal.page || oldH.pos != lv.horizontal.pos;
  // Bars that look as they did are not drawn again: a long list's thumb stays put as rows come.
  if (changed && (barsChanged || !ScrollBarsLookTheSame(lv.hwnd, shownV, shownH, lv.vertical, lv.horizontal)))
    PaintScrollBars(lv.hwnd, lv.vertical, lv.horizontal);
}

void ScrollTo(ListView& lv, int verticalPos, int horizontalPos) {
  verticalPos = std::clamp(verticalPos, 0, lv.vertical.Last());
  horizontalPos = std::clamp(horizontalPos, 0, lv.horizontal.Last());
  if (verticalPos == lv.vertical.pos && horizontalPos == lv.horizontal.pos) return;
  bool horizontalMoved = horizontalPos != lv.horizontal.pos;
  lv.vertical.pos = verticalPos;
  lv.horizontal.pos = horizontalPos;
  if (horizontalMoved) LayoutHeader(lv);
  InvalidateRect(lv.hwnd, nullptr, TRUE);
  PaintScrollBars(lv.hwnd, lv.vertical, lv.horizontal);
}

int LineOf(const ListView& lv, bool vertical) {
  if (!vertical) return kHorizontalLine;
  return IsReport(lv) ? 1 : kIconLine;
}

void ScrollByCode(ListView& lv, bool vertical, WORD code, int thumb) {
  ScrollRange& range = vertical ? lv.vertical : lv.horizontal;
  int pos = range.pos;
  int line = LineOf(lv, vertical);
  switch (code) {
    case SB_LINEUP: pos -= line; break;
    case SB_LINEDOWN: pos += line; break;
    case SB_PAGEUP: pos -= std::max(1, range.page); break;
    case SB_PAGEDOWN: pos += std::max(1, range.page); break;
    case SB_THUMBTRACK:
    case SB_THUMBPOSITION: pos = thumb; break;
    case SB_TOP: pos = 0; break;
    case SB_BOTTOM: pos = range.Last(); break;
    default: return;
  }
  if (vertical) {
    ScrollTo(lv, pos, lv.horizontal.pos);
  } else {
    ScrollTo(lv, lv.vertical.pos, pos);
  }
}

void EnsureVisible(ListView& lv, int i) {
  if (!ValidItem(lv, i)) return;
  if (IsReport(lv)) {
    int top = lv.vertical.pos;
    int page = std::max(1, lv.vertical.page);
    if (i < top) top = i;
    if (i >= top + page) top = i - page + 1;
    ScrollTo(lv, top, lv.horizontal.pos);
    return;
  }
  RECT cell = IconCell(lv, i);
  RECT client = ClientOf(lv);
  int pos = lv.vertical.pos;
  if (cell.top < client.top) pos += cell.top - client.top;
  if (cell.bottom > client.bottom) pos += cell.bottom - client.bottom;
  ScrollTo(lv, pos, lv.horizontal.pos);
}

// ---- state and selection ----

// Changes the state bits of `mask` of item i through LVN_ITEMCHANGING / LVN_ITEMCHANGED; false
// when the parent refused.
bool SetState(ListView& lv, int i, UINT state, UINT mask);

void ClearFocusExcept(ListView& lv, int keep) {
  if (lv.focused >= 0 && lv.focused != keep && ValidItem(lv, lv.focused)) SetState(lv, lv.focused, 0, LVIS_FOCUSED);
}

void ClearSelectionExcept(ListView& lv, int keep) {
  for (int j = 0; j < Count(lv); ++j) {
    if (j != keep && (lv.items[static_cast<size_t>(j)].state & LVIS_SELECTED) != 0) SetState(lv, j, 0, LVIS_SELECTED);
  }
}

bool SetState(ListView& lv, int i, UINT state, UINT mask) {
  UINT old = lv.items[static_cast<size_t>(i)].state;
  UINT now = (old & ~mask) | (state & mask);
  if (now == old) return true;
  if (NotifyItem(lv, LVN_ITEMCHANGING, i, now, old, LVIF_STATE) != 0) return false;
  if (!ValidItem(lv, i)) return false;
  if ((now & LVIS_FOCUSED) != 0 && (old & LVIS_FOCUSED) == 0) ClearFocusExcept(lv, i);
  if ((now & LVIS_SELECTED) != 0 && (old & LVIS_SELECTED) == 0 && (ListStylesOf(lv) & LVS_SINGLESEL) != 0) {
    ClearSelectionExcept(lv, i);
  }
  if (!ValidItem(lv, i)) return false;
  lv.items[static_cast<size_t>(i)].state = now;
  if ((now & LVIS_FOCUSED) != 0) lv.focused = i;
  if ((now & LVIS_FOCUSED) == 0 && lv.focused == i) lv.focused = -1;
  InvalidateItem(lv, i);
  NotifyItem(lv, LVN_ITEMCHANGED, i, now, old, LVIF_STATE);
  return true;
}

LRESULT SetStateMessage(ListView& lv, WPARAM which, const LVITEMW* item) {
  if (item == nullptr) return FALSE;
  auto index = static_cast<int>(static_cast<LONG_PTR>(which));
  if (index == -1) {
    bool all = true;
    for (int i = 0; i < Count(lv); ++i) all = SetState(lv, i, item->state, item->stateMask) && all;
    return all ? TRUE : FALSE;
  }
  if (!ValidItem(lv, index)) return FALSE;
  return SetState(lv, index, item->state, item->stateMask) ? TRUE : FALSE;
}

void SelectAlone(ListView& lv, int i) {
  ClearSelectionExcept(lv, i);
  if (ValidItem(lv, i)) SetState(lv, i, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
}

void SelectRange(ListView& lv, int from, int to, bool keepOthers) {
  int low = std::min(from, to);
  int high = std::max(from, to);
  for (int j = 0; j < Count(lv); ++j) {
    bool inside = j >= low && j <= high;
    if (inside) {
      SetState(lv, j, LVIS_SELECTED, LVIS_SELECTED);
    } else if (!keepOthers && (lv.items[static_cast<size_t>(j)].state & LVIS_SELECTED) != 0) {
      SetState(lv, j, 0, LVIS_SELECTED);
    }
  }
}

bool SingleSelection(const ListView& lv) { return (ListStylesOf(lv) & LVS_SINGLESEL) != 0; }

int SelectedCount(const ListView& lv) {
  int n = 0;
  for (const Item& item : lv.items) n += (item.state & LVIS_SELECTED) != 0 ? 1 : 0;
  return n;
}

// ---- items ----

int SortedPosition(ListView& lv, const std::u16string& text) {
  DWORD style = ListStylesOf(lv);
  bool descending = (style & LVS_SORTDESCENDING) != 0;
  int low = 0;
  int high = Count(lv);
  while (low < high) {
    int middle = (low + high) / 2;
    int order = lstrcmpiW(TextOf(lv, middle, 0).c_str(), text.c_str());
    bool before = descending ? order >= 0 : order <= 0;
    if (before) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  return low;
}

void ApplyItem(Item* target, const LVITEMW& from) {
  if ((from.mask & LVIF_TEXT) != 0) StoreText(target, 0, from.pszText);
  if ((from.mask & LVIF_IMAGE) != 0) target->image = from.iImage;
  if ((from.mask & LVIF_PARAM) != 0) target->lParam = from.lParam;
  if ((from.mask & LVIF_INDENT) != 0) target->indent = std::max(0, from.iIndent);
}

void ShiftIndexesAfterInsert(ListView& lv, int at) {
  if (lv.focused >= at) ++lv.focused;
  if (lv.mark >= at) ++lv.mark;
}

LRESULT InsertItem(ListView& lv, const LVITEMW* given) {
  if (given == nullptr || given->iSubItem != 0 || given->iItem < 0) return -1;
  Item made;
  ApplyItem(&made, *given);
  if ((given->mask & LVIF_TEXT) == 0) made.texts.resize(1);
  DWORD style = ListStylesOf(lv);
  int at = std::min(given->iItem, Count(lv));
  if ((style & (LVS_SORTASCENDING | LVS_SORTDESCENDING)) != 0 && !made.texts[0].callback) {
    at = SortedPosition(lv, made.texts[0].text);
  }
  lv.items.insert(lv.items.begin() + at, std::move(made));
  ShiftIndexesAfterInsert(lv, at);
  if ((given->mask & LVIF_STATE) != 0) {
    UINT wanted = given->state & given->stateMask;
    if ((wanted & LVIS_FOCUSED) != 0) ClearFocusExcept(lv, at);
    if ((wanted & LVIS_SELECTED) != 0 && SingleSelection(lv)) ClearSelectionExcept(lv, at);
    lv.items[static_cast<size_t>(at)].state = wanted;
    if ((wanted & LVIS_FOCUSED) != 0) lv.focused = at;
  }
  UpdateScrollBars(lv);
  if (at <= lv.vertical.pos + lv.vertical.page || !IsReport(lv)) InvalidateRect(lv.hwnd, nullptr, TRUE);
  NotifyItem(lv, LVN_INSERTITEM, at);
  return at;
}

void ShiftIndexesAfterDelete(ListView& lv, int at) {
  if (lv.focused == at) lv.focused = -1;
  if (lv.focused > at) --lv.focused;
  if (lv.mark == at) lv.mark = -1;
  if (lv.mark > at) --lv.mark;
}

LRESULT DeleteItem(ListView& lv, int i) {
  if (!ValidItem(lv, i)) return FALSE;
  NotifyItem(lv, LVN_DELETEITEM, i);
  if (!ValidItem(lv, i)) return FALSE;
  lv.items.erase(lv.items.begin() + i);
  ShiftIndexesAfterDelete(lv, i);
  UpdateScrollBars(lv);
  InvalidateRect(lv.hwnd, nullptr, TRUE);
  return TRUE;
}

void DeleteAllItems(ListView& lv) {
  if (lv.items.empty()) return;
  // A nonzero answer to LVN_DELETEALLITEMS spares the parent one LVN_DELETEITEM per item.
  if (NotifyItem(lv, LVN_DELETEALLITEMS, -1) == 0) {
    for (int i = 0; i < Count(lv); ++i) NotifyItem(lv, LVN_DELETEITEM, i);
  }
  lv.items.clear();
  lv.focused = -1;
  lv.mark = -1;
  lv.vertical.pos = 0;
  UpdateScrollBars(lv);
  InvalidateRect(lv.hwnd, nullptr, TRUE);
}

LRESULT GetItem(ListView& lv, LVITEMW* out) {
  if (out == nullptr || !ValidItem(lv, out->iItem)) return FALSE;
  const int i = out->iItem;
  if ((out->mask & LVIF_TEXT) != 0) CopyOut(TextOf(lv, i, out->iSubItem), out->pszText, out->cchTextMax);
  if (!ValidItem(lv, i)) return FALSE;
  const Item& item = lv.items[static_cast<size_t>(i)];
  if ((out->mask & LVIF_IMAGE) != 0) out->iImage = item.image;
  if ((out->mask & LVIF_PARAM) != 0) out->lParam = item.lParam;
  if ((out->mask & LVIF_STATE) != 0) out->state = item.state & out->stateMask;
  if ((out->mask & LVIF_INDENT) != 0) out->iIndent = item.indent;
  return TRUE;
}

LRESULT SetItem(ListView& lv, const LVITEMW* given) {
  if (given == nullptr || !ValidItem(lv, given->iItem) || given->iSubItem < 0) return FALSE;
  const int i = given->iItem;
  if (given->iSubItem > 0) {
    if ((given->mask & LVIF_TEXT) != 0) StoreText(&lv.items[static_cast<size_t>(i)], given->iSubItem, given->pszText);
    InvalidateItem(lv, i);
    return TRUE;
  }
  UINT changed = given->mask & (LVIF_TEXT | LVIF_IMAGE | LVIF_PARAM | LVIF_INDENT);
  if (changed != 0) {
    if (NotifyItem(lv, LVN_ITEMCHANGING, i, 0, 0, changed) != 0 || !ValidItem(lv, i)) return FALSE;
    ApplyItem(&lv.items[static_cast<size_t>(i)], *given);
    InvalidateItem(lv, i);
    NotifyItem(lv, LVN_ITEMCHANGED, i, 0, 0, changed);
  }
  if ((given->mask & LVIF_STATE) != 0 && ValidItem(lv, i)) return SetState(lv, i, given->state, given->stateMask);
  return TRUE;
}

LRESULT SetItemText(ListView& lv, int i, const LVITEMW* given) {
  if (given == nullptr || !ValidItem(lv, i)) return FALSE;
  LVITEMW change = *given;
  change.mask = LVIF_TEXT;
  change.iItem = i;
  return SetItem(lv, &change);
}

LRESULT GetItemText(ListView& lv, int i, LVITEMW* out) {
  if (out == nullptr || !ValidItem(lv, i)) return 0;
  return CopyOut(TextOf(lv, i, out->iSubItem), out->pszText, out->cchTextMax);
}

bool MatchesState(const Item& item, UINT flags) {
  UINT wanted = 0;
  if ((flags & LVNI_FOCUSED) != 0) wanted |= LVIS_FOCUSED;
  if ((flags & LVNI_SELECTED) != 0) wanted |= LVIS_SELECTED;
  if ((flags & LVNI_CUT) != 0) wanted |= LVIS_CUT;
  if ((flags & LVNI_DROPHILITED) != 0) wanted |= LVIS_DROPHILITED;
  return (item.state & wanted) == wanted;
}

// The neighbour of `from` in a direction, -1 past the edge.
int Neighbour(const ListView& lv, int from, UINT direction) {
  int step = 1;
  if (!IsReport(lv) && (direction & (LVNI_ABOVE | LVNI_BELOW)) != 0) step = IconColumns(lv);
  if (IsReport(lv) && (direction & (LVNI_TOLEFT | LVNI_TORIGHT)) != 0) return -1;
  int next = (direction & (LVNI_ABOVE | LVNI_TOLEFT)) != 0 ? from - step : from + step;
  return ValidItem(lv, next) ? next : -1;
}

LRESULT NextItem(const ListView& lv, WPARAM start, UINT flags) {
  auto from = static_cast<int>(static_cast<LONG_PTR>(start));
  UINT direction = flags & (LVNI_ABOVE | LVNI_BELOW | LVNI_TOLEFT | LVNI_TORIGHT);
  if (direction != 0) {
    if (!ValidItem(lv, from)) return -1;
    for (int i = Neighbour(lv, from, direction); i >= 0; i = Neighbour(lv, i, direction)) {
      if (MatchesState(lv.items[static_cast<size_t>(i)], flags)) return i;
    }
    return -1;
  }
  for (int i = std::max(0, from + 1); i < Count(lv); ++i) {
    if (MatchesState(lv.items[static_cast<size_t>(i)], flags)) return i;
  }
  return -1;
}

bool Matches(ListView& lv, int i, const LVFINDINFOW& find) {
  if ((find.flags & LVFI_PARAM) != 0) return lv.items[static_cast<size_t>(i)].lParam == find.lParam;
  if ((find.flags & (LVFI_STRING | LVFI_PARTIAL | LVFI_SUBSTRING)) == 0 || find.psz == nullptr) return false;
  std::u16string text = TextOf(lv, i, 0);
  int wanted = lstrlenW(find.psz);
  bool partial = (find.flags & (LVFI_PARTIAL | LVFI_SUBSTRING)) != 0;
  if (partial) {
    if (static_cast<int>(text.size()) < wanted) return false;
    return CompareStringW(LOCALE_USER_DEFAULT, NORM_IGNORECASE, text.c_str(), wanted, find.psz, wanted) == CSTR_EQUAL;
  }
  return lstrcmpiW(text.c_str(), find.psz) == 0;
}

LRESULT FindItem(ListView& lv, WPARAM start, const LVFINDINFOW* find) {
  if (find == nullptr) return -1;
  int from = std::max(0, static_cast<int>(static_cast<LONG_PTR>(start)) + 1);
  for (int i = from; i < Count(lv); ++i) {
    if (Matches(lv, i, *find)) return i;
  }
  if ((find->flags & LVFI_WRAP) != 0) {
    for (int i = 0; i < std::min(from, Count(lv)); ++i) {
      if (Matches(lv, i, *find)) return i;
    }
  }
  return -1;
}

LRESULT SortItems(ListView& lv, LPARAM sortParameter, PFNLVCOMPARE compare, bool byIndex) {
  if (compare == nullptr) return FALSE;
  std::vector<LPARAM> keys(lv.items.size());
  for (size_t i = 0; i < keys.size(); ++i) keys[i] = byIndex ? static_cast<LPARAM>(i) : lv.items[i].lParam;
  std::vector<int> order = SortedOrder(Count(lv), [&](int a, int b) {
    return compare(keys[static_cast<size_t>(a)], keys[static_cast<size_t>(b)], sortParameter);
  });
  if (order.size() != lv.items.size()) return FALSE;  // the comparison changed the items under the sort
  std::vector<Item> sorted;
  sorted.reserve(order.size());
  int focused = -1;
  int mark = -1;
  for (size_t at = 0; at < order.size(); ++at) {
    int was = order[at];
    if (was == lv.focused) focused = static_cast<int>(at);
    if (was == lv.mark) mark = static_cast<int>(at);
    sorted.push_back(std::move(lv.items[static_cast<size_t>(was)]));
  }
  lv.items = std::move(sorted);
  lv.focused = focused;
  lv.mark = mark;
  InvalidateRect(lv.hwnd, nullptr, TRUE);
  return TRUE;
}

// ---- columns ----

int SubItemOfColumn(const ListView& lv, int column) {
  return column >= 0 && static_cast<size_t>(column) < lv.columnSubItems.size() ? lv.columnSubItems[static_cast<size_t>(column)] : -1;
}

HDITEMW HeaderItemOf(const LVCOLUMNW& column) {
  HDITEMW item{};
  if ((column.mask & LVCF_WIDTH) != 0) {
    item.mask |= HDI_WIDTH;
    item.cxy = column.cx;
  }
  if ((column.mask & LVCF_TEXT) != 0) {
    item.mask |= HDI_TEXT;
    item.pszText = column.pszText;
  }
  if ((column.mask & LVCF_FMT) != 0) {
    item.mask |= HDI_FORMAT;
    item.fmt = HDF_STRING | (column.fmt & LVCFMT_JUSTIFYMASK);
  }
  if ((column.mask & LVCF_IMAGE) != 0) {
    item.mask |= HDI_IMAGE;
    item.iImage = column.iImage;
  }
  return item;
}

void ColumnsChanged(ListView& lv) {
  UpdateScrollBars(lv);
  InvalidateRect(lv.hwnd, nullptr, TRUE);
}

// A heading, format or image changed: the columns' extent, and so the scroll bars, stay as they
// were; only the rows repaint.
void ColumnLooksChanged(ListView& lv) { InvalidateRect(lv.hwnd, nullptr, TRUE); }

LRESULT InsertColumn(ListView& lv, WPARAM where, const LVCOLUMNW* column) {
  if (column == nullptr) return -1;
  HDITEMW item = HeaderItemOf(*column);
  item.mask |= HDI_FORMAT | HDI_WIDTH;
  if ((column->mask & LVCF_FMT) == 0) item.fmt = HDF_STRING | HDF_LEFT;
  auto at = static_cast<int>(SendMessageW(lv.header, HDM_INSERTITEMW, where, reinterpret_cast<LPARAM>(&item)));
  if (at < 0) return -1;
  int subItem = (column->mask & LVCF_SUBITEM) != 0 ? column->iSubItem : at;
  lv.columnSubItems.insert(lv.columnSubItems.begin() + at, subItem);
  ColumnsChanged(lv);
  return at;
}

LRESULT DeleteColumn(ListView& lv, WPARAM column) {
  if (column >= lv.columnSubItems.size()) return FALSE;
  SendMessageW(lv.header, HDM_DELETEITEM, column, 0);
  lv.columnSubItems.erase(lv.columnSubItems.begin() + static_cast<std::ptrdiff_t>(column));
  ColumnsChanged(lv);
  return TRUE;
}

LRESULT GetColumn(const ListView& lv, WPARAM column, LVCOLUMNW* out) {
  if (out == nullptr || column >= lv.columnSubItems.size()) return FALSE;
  HDITEMW item{};
  item.mask = HDI_WIDTH | HDI_FORMAT | HDI_IMAGE | ((out->mask & LVCF_TEXT) != 0 ? HDI_TEXT : 0);
  item.pszText = out->pszText;
  item.cchTextMax = out->cchTextMax;
  SendMessageW(lv.header, HDM_GETITEMW, column, reinterpret_cast<LPARAM>(&item));
  if ((out->mask & LVCF_WIDTH) != 0) out->cx = item.cxy;
  if ((out->mask & LVCF_FMT) != 0) out->fmt = item.fmt & LVCFMT_JUSTIFYMASK;
  if ((out->mask & LVCF_IMAGE) != 0) out->iImage = item.iImage;
  if ((out->mask & LVCF_SUBITEM) != 0) out->iSubItem = lv.columnSubItems[column];
  if ((out->mask & LVCF_ORDER) != 0) out->iOrder = static_cast<int>(column);
  return TRUE;
}

LRESULT SetColumn(ListView& lv, WPARAM column, const LVCOLUMNW* given) {
  if (given == nullptr || column >= lv.columnSubItems.size()) return FALSE;
  HDITEMW item = HeaderItemOf(*given);
  if ((given->mask & LVCF_SUBITEM) != 0) lv.columnSubItems[column] = given->iSubItem;
  if (item.mask != 0) SendMessageW(lv.header, HDM_SETITEMW, column, reinterpret_cast<LPARAM>(&item));
  if ((given->mask & (LVCF_WIDTH | LVCF_SUBITEM)) != 0) {
    ColumnsChanged(lv);
  } else {
    ColumnLooksChanged(lv);
  }
  return TRUE;
}

LRESULT ColumnWidth(const ListView& lv, WPARAM column) {
  if (column >= lv.columnSubItems.size()) return 0;
  HDITEMW item{};
  item.mask = HDI_WIDTH;
  SendMessageW(lv.header, HDM_GETITEMW, column, reinterpret_cast<LPARAM>(&item));
  return item.cxy;
}

// The width that shows every text of the column (and, asked to, its heading).
int FittingWidth(ListView& lv, int column, bool withHeading) {
  int subItem = SubItemOfColumn(lv, column);
  LONG widest = 0;
  {
    Measure measure(lv);
    for (int i = 0; i < Count(lv); ++i) widest = std::max(widest, measure.Width(TextOf(lv, i, subItem)));
  }
  LONG width = widest + 2 * kCellTextMargin;
  if (column == 0) width += SmallIconSize(lv).cx + StateIconSize(lv).cx;
  if (withHeading) {
    std::array<WCHAR, kDisplayTextCapacity> heading{};
    HDITEMW item{};
    item.mask = HDI_TEXT;
    item.pszText = heading.data();
    item.cchTextMax = kDisplayTextCapacity;
    SendMessageW(lv.header, HDM_GETITEMW, static_cast<WPARAM>(column), reinterpret_cast<LPARAM>(&item));
    width = std::max(width, TextWidth(lv, heading.data()) + 2 * kCellTextMargin + 6);
    // The last column, made to fit its heading, takes the rest of the view.
    if (static_cast<size_t>(column) + 1 == lv.columnSubItems.size()) {
      std::vector<ColumnPlace> columns = Columns(lv);
      LONG rest = ClientOf(lv).right - columns.back().left;
      width = std::max(width, rest);
    }
  }
  return static_cast<int>(width);
}

LRESULT SetColumnWidth(ListView& lv, WPARAM column, LPARAM lParam) {
  if (column >= lv.columnSubItems.size()) return FALSE;
  int width = static_cast<SHORT>(LOWORD(lParam));
  if (width == LVSCW_AUTOSIZE || width == LVSCW_AUTOSIZE_USEHEADER) {
    width = FittingWidth(lv, static_cast<int>(column), width == LVSCW_AUTOSIZE_USEHEADER);
  }
  HDITEMW item{};
  item.mask = HDI_WIDTH;
  item.cxy = std::max(0, width);
  SendMessageW(lv.header, HDM_SETITEMW, column, reinterpret_cast<LPARAM>(&item));
  ColumnsChanged(lv);
  return TRUE;
}

// ---- painting ----

struct CellColors {
  COLORREF text = 0;
  COLORREF background = CLR_DEFAULT;  // CLR_DEFAULT / CLR_NONE: the list's background shows
};

COLORREF Resolved(COLORREF color, COLORREF fallback) { return color == CLR_DEFAULT ? fallback : color; }

bool ShowsSelection(const ListView& lv) { return lv.hasFocus || (StyleOf(lv.hwnd) & LVS_SHOWSELALWAYS) != 0; }

UINT DrawItemState(const ListView& lv, int i) {
  UINT state = lv.items[static_cast<size_t>(i)].state;
  UINT cd = 0;
  if ((state & (LVIS_SELECTED | LVIS_DROPHILITED)) != 0 && ShowsSelection(lv)) cd |= CDIS_SELECTED;
  if ((state & LVIS_FOCUSED) != 0 && lv.hasFocus) cd |= CDIS_FOCUS;
  return cd;
}

NMLVCUSTOMDRAW CustomDrawRecord(const ListView& lv, HDC dc, const RECT& rc) {
  NMLVCUSTOMDRAW cd{};
  cd.nmcd.hdc = dc;
  cd.nmcd.rc = rc;
  cd.clrText = lv.textColor;
  cd.clrTextBk = lv.textBackground;
  cd.dwItemType = LVCDI_ITEM;
  return cd;
}

LRESULT CustomDraw(const ListView& lv, NMLVCUSTOMDRAW* cd, DWORD stage) {
  cd->nmcd.dwDrawStage = stage;
  return SendNotification(lv.hwnd, NM_CUSTOMDRAW, &cd->nmcd.hdr);
}

UINT TextFormat(int fmt) {
  UINT format = DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS | DT_NOPREFIX;
  switch (fmt & LVCFMT_JUSTIFYMASK) {
    case LVCFMT_RIGHT: return format | DT_RIGHT;
    case LVCFMT_CENTER: return format | DT_CENTER;
    default: return format | DT_LEFT;
  }
}

void DrawCellText(HDC dc, const std::u16string& text, RECT box, int fmt, COLORREF color) {
  if (text.empty() || box.right <= box.left) return;
  SetTextColor(dc, color);
  SetBkMode(dc, TRANSPARENT);
  DrawTextW(dc, text.c_str(), static_cast<INT>(text.size()), &box, TextFormat(fmt));
}

// The highlight behind a selected item's label or, with full-row selection, its cells, and its text.
COLORREF SelectionText(const ListView& lv) { return GetSysColor(lv.hasFocus ? COLOR_HIGHLIGHTTEXT : COLOR_BTNTEXT); }
COLORREF SelectionBack(const ListView& lv) { return GetSysColor(lv.hasFocus ? COLOR_HIGHLIGHT : COLOR_3DFACE); }

void PaintReportCell(ListView& lv, HDC dc, int i, size_t c, const std::vector<ColumnPlace>& columns, const RECT& row,
                     const CellColors& colors, bool selected) {
  const ColumnPlace& column = columns[c];
  RECT cell{column.left, row.top, column.right, row.bottom};
  COLORREF back = Resolved(colors.background, lv.background);
  if (back != CLR_NONE && colors.background != CLR_DEFAULT) FillSolid(dc, cell, back);
  bool fullRow = (lv.exStyle & LVS_EX_FULLROWSELECT) != 0;
  std::u16string text = TextOf(lv, i, column.subItem);
  if (!ValidItem(lv, i)) return;
  RECT textBox{cell.left + kCellTextMargin, cell.top, cell.right - kCellTextMargin, cell.bottom};
  RECT selection = cell;
  if (c == 0) {
    FirstColumnParts parts = FirstColumn(lv, lv.items[static_cast<size_t>(i)], row, column);
    UINT stateImage = (lv.items[static_cast<size_t>(i)].state & LVIS_STATEIMAGEMASK) >> 12;
    if (stateImage > 0) DrawListImage(lv.images[LVSIL_STATE], static_cast<int>(stateImage) - 1, dc, parts.state, false);
    if (lv.images[LVSIL_SMALL] != nullptr) DrawListImage(lv.images[LVSIL_SMALL], ImageOf(lv, i), dc, parts.icon, false);
    LONG margin = lv.images[LVSIL_SMALL] != nullptr ? kLabelTextMargin : kCellTextMargin;
    textBox.left = parts.label.left + margin;
    selection = parts.label;
    if (!fullRow) selection.right = std::min(parts.label.right, textBox.left + WidthIn(dc, text) + margin);
  }
  COLORREF textColor = Resolved(colors.text, lv.textColor);
  if (selected && (fullRow || c == 0)) {
    FillSolid(dc, selection, SelectionBack(lv));
    textColor = SelectionText(lv);
  }
  DrawCellText(dc, text, textBox, column.fmt, textColor);
}

void PaintReportItem(ListView& lv, HDC dc, int i, const std::vector<ColumnPlace>& columns, bool notify) {
  RECT row = ReportRow(lv, i, columns);
  NMLVCUSTOMDRAW cd = CustomDrawRecord(lv, dc, row);
  cd.nmcd.dwItemSpec = static_cast<DWORD_PTR>(i);
  cd.nmcd.uItemState = DrawItemState(lv, i);
  cd.nmcd.lItemlParam = lv.items[static_cast<size_t>(i)].lParam;
  LRESULT answer = notify ? CustomDraw(lv, &cd, CDDS_ITEMPREPAINT) : CDRF_DODEFAULT;
  if ((answer & CDRF_SKIPDEFAULT) != 0 || !ValidItem(lv, i)) return;
  CellColors itemColors;
  itemColors.text = (answer & CDRF_NEWFONT) != 0 ? cd.clrText : lv.textColor;
  itemColors.background = (answer & CDRF_NEWFONT) != 0 ? cd.clrTextBk : lv.textBackground;
  bool selected = (cd.nmcd.uItemState & CDIS_SELECTED) != 0;
  bool perCell = notify && (answer & CDRF_NOTIFYSUBITEMDRAW) != 0;
  for (size_t c = 0; c < columns.size(); ++c) {
    if (columns[c].right <= columns[c].left) continue;
    CellColors colors = itemColors;
    LRESULT cellAnswer = CDRF_DODEFAULT;
    NMLVCUSTOMDRAW cellRecord = cd;
    if (perCell) {
      cellRecord.nmcd.rc = RECT{columns[c].left, row.top, columns[c].right, row.bottom};
      cellRecord.iSubItem = columns[c].subItem;
      cellRecord.clrText = itemColors.text;
      cellRecord.clrTextBk = itemColors.background;
      cellAnswer = CustomDraw(lv, &cellRecord, CDDS_ITEMPREPAINT | CDDS_SUBITEM);
      if (!ValidItem(lv, i)) return;
      if ((cellAnswer & CDRF_SKIPDEFAULT) != 0) continue;
      if ((cellAnswer & CDRF_NEWFONT) != 0) colors = CellColors{cellRecord.clrText, cellRecord.clrTextBk};
    }
    PaintReportCell(lv, dc, i, c, columns, row, colors, selected);
    if ((cellAnswer & CDRF_NOTIFYPOSTPAINT) != 0) CustomDraw(lv, &cellRecord, CDDS_ITEMPOSTPAINT | CDDS_SUBITEM);
  }
  if ((answer & CDRF_NOTIFYPOSTPAINT) != 0) CustomDraw(lv, &cd, CDDS_ITEMPOSTPAINT);
}

void PaintGridLines(const ListView& lv, HDC dc, const std::vector<ColumnPlace>& columns) {
  RECT client = ClientOf(lv);
  LONG rowHeight = RowHeight(lv);
  for (LONG y = lv.headerHeight + rowHeight - 1; y < client.bottom; y += rowHeight) {
    DrawLine(dc, client.left, y, client.right, y, kDividerColor);
  }
  for (const ColumnPlace& column : columns) {
    DrawLine(dc, column.right - 1, lv.headerHeight, column.right - 1, client.bottom, kDividerColor);
  }
}

void PaintReport(ListView& lv, HDC dc, const RECT& area, bool notify) {
  std::vector<ColumnPlace> columns = Columns(lv);
  LONG rowHeight = RowHeight(lv);
  int first = lv.vertical.pos + static_cast<int>(std::max<LONG>(0, area.top - lv.headerHeight) / rowHeight);
  int last = lv.vertical.pos + static_cast<int>(std::max<LONG>(0, area.bottom - lv.headerHeight + rowHeight - 1) / rowHeight);
  last = std::min(last, Count(lv));
  for (int i = first; i < last && i < Count(lv); ++i) PaintReportItem(lv, dc, i, columns, notify);
  if ((lv.exStyle & LVS_EX_GRIDLINES) != 0) PaintGridLines(lv, dc, columns);
}

void PaintIconItem(ListView& lv, HDC dc, int i, bool notify) {
  RECT cell = IconCell(lv, i);
  NMLVCUSTOMDRAW cd = CustomDrawRecord(lv, dc, cell);
  cd.nmcd.dwItemSpec = static_cast<DWORD_PTR>(i);
  cd.nmcd.uItemState = DrawItemState(lv, i);
  cd.nmcd.lItemlParam = lv.items[static_cast<size_t>(i)].lParam;
  LRESULT answer = notify ? CustomDraw(lv, &cd, CDDS_ITEMPREPAINT) : CDRF_DODEFAULT;
  if ((answer & CDRF_SKIPDEFAULT) != 0 || !ValidItem(lv, i)) return;
  COLORREF textColor = Resolved((answer & CDRF_NEWFONT) != 0 ? cd.clrText : lv.textColor, lv.textColor);
  DrawListImage(lv.images[LVSIL_NORMAL], ImageOf(lv, i), dc, IconOfCell(lv, cell),
                (cd.nmcd.uItemState & CDIS_SELECTED) != 0);
  std::u16string text = TextOf(lv, i, 0);
  RECT label = LabelOfCell(lv, cell);
  RECT measured = label;
  UINT format = DT_CENTER | DT_WORDBREAK | DT_END_ELLIPSIS | DT_NOPREFIX | DT_EDITCONTROL;
  DrawTextW(dc, text.c_str(), static_cast<INT>(text.size()), &measured, format | DT_CALCRECT);
  LONG width = std::min(measured.right - measured.left, label.right - label.left);
  RECT used{label.left + (label.right - label.left - width) / 2, label.top, 0, std::min(measured.bottom, label.bottom)};
  used.right = used.left + width;
  if ((cd.nmcd.uItemState & CDIS_SELECTED) != 0) {
    FillSolid(dc, RECT{used.left - 1, used.top, used.right + 1, used.bottom}, SelectionBack(lv));
    textColor = SelectionText(lv);
  }
  SetTextColor(dc, textColor);
  SetBkMode(dc, TRANSPARENT);
  DrawTextW(dc, text.c_str(), static_cast<INT>(text.size()), &label, format);
  if ((answer & CDRF_NOTIFYPOSTPAINT) != 0) CustomDraw(lv, &cd, CDDS_ITEMPOSTPAINT);
}

void PaintIcons(ListView& lv, HDC dc, const RECT& area, bool notify) {
  int columns = IconColumns(lv);
  LONG cy = std::max<LONG>(1, lv.iconSpacing.cy);
  int firstRow = static_cast<int>(std::max<LONG>(0, area.top + lv.vertical.pos) / cy);
  int lastRow = static_cast<int>((area.bottom + lv.vertical.pos + cy - 1) / cy);
  for (int i = firstRow * columns; i < std::min(Count(lv), lastRow * columns); ++i) PaintIconItem(lv, dc, i, notify);
}

void PaintList(ListView& lv, HDC dc, const RECT& area) {
  RECT client = ClientOf(lv);
  HGDIOBJ previousFont = SelectObject(dc, FontOf(lv));
  if (lv.background != CLR_NONE) FillSolid(dc, area, lv.background);
  NMLVCUSTOMDRAW cd = CustomDrawRecord(lv, dc, client);
  LRESULT answer = CustomDraw(lv, &cd, CDDS_PREPAINT);
  if ((answer & CDRF_SKIPDEFAULT) == 0) {
    bool notify = (answer & CDRF_NOTIFYITEMDRAW) != 0;
    if (IsReport(lv)) {
      PaintReport(lv, dc, area, notify);
    } else {
      PaintIcons(lv, dc, area, notify);
    }
    if ((answer & CDRF_NOTIFYPOSTPAINT) != 0) CustomDraw(lv, &cd, CDDS_POSTPAINT);
  }
  SelectObject(dc, previousFont);
}

// Paints through a memory bitmap of the painted area, copied at once (LVS_EX_DOUBLEBUFFER).
void PaintBuffered(ListView& lv, HDC dc, const RECT& area) {
  LONG width = area.right - area.left;
  LONG height = area.bottom - area.top;
  if (width <= 0 || height <= 0) return;
  HDC memory = CreateCompatibleDC(dc);
  HBITMAP bitmap = CreateCompatibleBitmap(dc, width, height);
  HGDIOBJ previous = SelectObject(memory, bitmap);
  SetViewportOrgEx(memory, -area.left, -area.top, nullptr);
  PaintList(lv, memory, area);
  SetViewportOrgEx(memory, 0, 0, nullptr);
  BitBlt(dc, area.left, area.top, width, height, memory, 0, 0, SRCCOPY);
  SelectObject(memory, previous);
  DeleteObject(bitmap);
  DeleteDC(memory);
}

void Paint(ListView& lv) {
  PAINTSTRUCT ps{};
  HDC dc = BeginPaint(lv.hwnd, &ps);
  if (dc != nullptr) {
    if ((lv.exStyle & LVS_EX_DOUBLEBUFFER) != 0) {
      PaintBuffered(lv, dc, ps.rcPaint);
    } else {
      PaintList(lv, dc, ps.rcPaint);
    }
  }
  EndPaint(lv.hwnd, &ps);
  PaintScrollBars(lv.hwnd, lv.vertical, lv.horizontal);
}

// The flat client edge of version 6 (WS_EX_CLIENTEDGE, or WS_BORDER): a grey line round the
// window, inside it the window colour.
void PaintFrame(const ListView& lv) {
  DWORD style = StyleOf(lv.hwnd);
  auto exStyle = static_cast<DWORD>(GetWindowLongPtrW(lv.hwnd, GWL_EXSTYLE));
  bool edge = (exStyle & WS_EX_CLIENTEDGE) != 0;
  if (!edge && (style & WS_BORDER) == 0) return;
  RECT window{};
  GetWindowRect(lv.hwnd, &window);
  RECT r{0, 0, window.right - window.left, window.bottom - window.top};
  HDC dc = GetWindowDC(lv.hwnd);
  HBRUSH border = CreateSolidBrush(kBorderColor);
  FrameRect(dc, &r, border);
  DeleteObject(border);
  if (edge) {
    RECT inner{r.left + 1, r.top + 1, r.right - 1, r.bottom - 1};
    HBRUSH fill = CreateSolidBrush(lv.background == CLR_NONE ? GetSysColor(COLOR_WINDOW) : lv.background);
    FrameRect(dc, &inner, fill);
    DeleteObject(fill);
  }
  ReleaseDC(lv.hwnd, dc);
}

// ---- the mouse ----

bool BeyondDragDistance(POINT from, POINT to) {
  return std::abs(to.x - from.x) > GetSystemMetrics(SM_CXDRAG) || std::abs(to.y - from.y) > GetSystemMetrics(SM_CYDRAG);
}

void SelectForPress(ListView& lv, int item, UINT keys, bool rightButton) {
  bool single = SingleSelection(lv);
  bool control = (keys & LVKF_CONTROL) != 0 && !single;
  bool shift = (keys & LVKF_SHIFT) != 0 && !single;
  if (item < 0) {
    if (!control && !shift) ClearSelectionExcept(lv, -1);
    return;
  }
  bool selected = (lv.items[static_cast<size_t>(item)].state & LVIS_SELECTED) != 0;
  if (rightButton) {
    if (!selected) SelectAlone(lv, item);
    else SetState(lv, item, LVIS_FOCUSED, LVIS_FOCUSED);
    lv.mark = item;
    return;
  }
  if (shift) {
    SelectRange(lv, lv.mark >= 0 ? lv.mark : item, item, control);
    SetState(lv, item, LVIS_FOCUSED, LVIS_FOCUSED);
    return;
  }
  if (control) {
    SetState(lv, item, (selected ? 0 : LVIS_SELECTED) | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
  } else if (!selected) {
    SelectAlone(lv, item);
  } else {
    // A press on a selected item keeps the selection for a drag; the release selects it alone.
    SetState(lv, item, LVIS_FOCUSED, LVIS_FOCUSED);
    lv.press.selectAloneAtRelease = SelectedCount(lv) > 1;
  }
  lv.mark = item;
}

void ButtonDown(ListView& lv, POINT p, bool rightButton) {
  if (GetFocus() != lv.hwnd) SetFocus(lv.hwnd);
  UINT keys = KeyFlags();
  Hit hit = HitTest(lv, p, true);
  lv.press = Press{};
  lv.press.active = true;
  lv.press.right = rightButton;
  lv.press.item = hit.item;
  lv.press.subItem = hit.subItem;
  lv.press.at = p;
  lv.press.keys = keys;
  SelectForPress(lv, hit.item, keys, rightButton);
  SetCapture(lv.hwnd);
}

void ButtonUp(ListView& lv, POINT p, bool rightButton) {
  if (!lv.press.active || lv.press.right != rightButton) return;
  Press press = lv.press;
  lv.press = Press{};
  if (GetCapture() == lv.hwnd) ReleaseCapture();
  if (press.selectAloneAtRelease && ValidItem(lv, press.item)) SelectAlone(lv, press.item);
  if (!rightButton) {
    NotifyActivate(lv, NM_CLICK, press.item, press.subItem, p, press.keys);
    return;
  }
  if (NotifyActivate(lv, NM_RCLICK, press.item, press.subItem, p, press.keys) != 0 || !IsWindow(lv.hwnd)) return;
  POINT screen = p;
  ClientToScreen(lv.hwnd, &screen);
  SendMessageW(lv.hwnd, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(lv.hwnd), MAKELPARAM(screen.x, screen.y));
}

void MouseMove(ListView& lv, POINT p) {
  if (lv.thumb.active) {
    POINT screen = p;
    ClientToScreen(lv.hwnd, &screen);
    ScrollRange& range = lv.thumb.vertical ? lv.vertical : lv.horizontal;
    LONG offset = lv.thumb.vertical ? screen.y - lv.thumb.start.y : screen.x - lv.thumb.start.x;
    int pos = ThumbDragPosition(lv.hwnd, lv.thumb.vertical, range, lv.thumb.startPos, offset);
    SendMessageW(lv.hwnd, lv.thumb.vertical ? WM_VSCROLL : WM_HSCROLL, MAKEWPARAM(SB_THUMBTRACK, pos), 0);
    return;
  }
  if (!lv.press.active || !BeyondDragDistance(lv.press.at, p)) return;
  Press press = lv.press;
  lv.press = Press{};
  if (GetCapture() == lv.hwnd) ReleaseCapture();
  if (press.item < 0) return;
  NotifyItem(lv, press.right ? LVN_BEGINRDRAG : LVN_BEGINDRAG, press.item, 0, 0, 0, press.at);
}

void DoubleClick(ListView& lv, POINT p) {
  if (GetFocus() != lv.hwnd) SetFocus(lv.hwnd);
  UINT keys = KeyFlags();
  Hit hit = HitTest(lv, p, true);
  SelectForPress(lv, hit.item, keys, false);
  lv.press = Press{};
  NotifyActivate(lv, NM_DBLCLK, hit.item, hit.subItem, p, keys);
  if (hit.item >= 0 && IsWindow(lv.hwnd)) NotifyActivate(lv, LVN_ITEMACTIVATE, hit.item, hit.subItem, p, keys);
}

void ScrollBarPress(ListView& lv, WPARAM hitCode, LPARAM screenPoint) {
  bool vertical = hitCode == HTVSCROLL;
  POINT screen = PointOf(screenPoint);
  ScrollRange& range = vertical ? lv.vertical : lv.horizontal;
  WORD part = ScrollBarPart(lv.hwnd, vertical, range, screen);
  if (part == SB_ENDSCROLL) return;
  if (part == SB_THUMBTRACK) {
    lv.thumb = ThumbDrag{true, vertical, range.pos, screen};
    SetCapture(lv.hwnd);
    return;
  }
  SendMessageW(lv.hwnd, vertical ? WM_VSCROLL : WM_HSCROLL, part, 0);
}

void ThumbReleased(ListView& lv) {
  bool vertical = lv.thumb.vertical;
  ScrollRange& range = vertical ? lv.vertical : lv.horizontal;
  lv.thumb = ThumbDrag{};
  if (GetCapture() == lv.hwnd) ReleaseCapture();
  SendMessageW(lv.hwnd, vertical ? WM_VSCROLL : WM_HSCROLL, MAKEWPARAM(SB_THUMBPOSITION, range.pos), 0);
  SendMessageW(lv.hwnd, vertical ? WM_VSCROLL : WM_HSCROLL, SB_ENDSCROLL, 0);
}

void Wheel(ListView& lv, WPARAM wParam) {
  int notches = static_cast<SHORT>(HIWORD(wParam)) / WHEEL_DELTA;
  int rows = -notches * kWheelRows * (IsReport(lv) ? 1 : kIconLine);
  ScrollTo(lv, lv.vertical.pos + rows, lv.horizontal.pos);
}

// ---- the keyboard ----

int KeyTarget(const ListView& lv, WPARAM key) {
  int from = lv.focused >= 0 ? lv.focused : 0;
  int last = Count(lv) - 1;
  int row = IsReport(lv) ? 1 : IconColumns(lv);
  int page = IsReport(lv) ? std::max(1, lv.vertical.page - 1) : row * std::max(1, lv.vertical.page / std::max<LONG>(1, lv.iconSpacing.cy));
  switch (key) {
    case VK_UP: return from - row;
    case VK_DOWN: return lv.focused < 0 ? 0 : from + row;
    case VK_LEFT: return IsReport(lv) ? -2 : from - 1;
    case VK_RIGHT: return IsReport(lv) ? -2 : from + 1;
    case VK_HOME: return 0;
    case VK_END: return last;
    case VK_PRIOR: return std::max(0, from - page);
    case VK_NEXT: return std::min(last, from + page);
    default: return -2;
  }
}

void MoveByKey(ListView& lv, WPARAM key) {
  int target = KeyTarget(lv, key);
  if (target == -2 && IsReport(lv) && (key == VK_LEFT || key == VK_RIGHT)) {
    ScrollByCode(lv, false, key == VK_LEFT ? SB_LINELEFT : SB_LINERIGHT, 0);
    return;
  }
  if (target < 0 || target >= Count(lv)) return;
  UINT keys = KeyFlags();
  bool single = SingleSelection(lv);
  if ((keys & LVKF_SHIFT) != 0 && !single) {
    SelectRange(lv, lv.mark >= 0 ? lv.mark : target, target, (keys & LVKF_CONTROL) != 0);
    SetState(lv, target, LVIS_FOCUSED, LVIS_FOCUSED);
  } else if ((keys & LVKF_CONTROL) != 0 && !single) {
    SetState(lv, target, LVIS_FOCUSED, LVIS_FOCUSED);
  } else {
    SelectAlone(lv, target);
    lv.mark = target;
  }
  EnsureVisible(lv, target);
}

void KeyDown(ListView& lv, WPARAM key) {
  NMLVKEYDOWN nm{};
  nm.wVKey = static_cast<WORD>(key);
  nm.flags = 0;
  SendNotification(lv.hwnd, LVN_KEYDOWN, &nm.hdr);
  if (!IsWindow(lv.hwnd) || lv.items.empty()) return;
  bool control = GetKeyState(VK_CONTROL) < 0;
  if (key == 'A' && control) {
    if (!SingleSelection(lv)) {
      for (int i = 0; i < Count(lv); ++i) SetState(lv, i, LVIS_SELECTED, LVIS_SELECTED);
    }
    return;
  }
  if (key == VK_SPACE && ValidItem(lv, lv.focused)) {
    bool selected = (lv.items[static_cast<size_t>(lv.focused)].state & LVIS_SELECTED) != 0;
    if (control) SetState(lv, lv.focused, selected ? 0 : LVIS_SELECTED, LVIS_SELECTED);
    else if (!selected) SelectAlone(lv, lv.focused);
    return;
  }
  if (key == VK_RETURN) {
    NMHDR nm2{};
    SendNotification(lv.hwnd, NM_RETURN, &nm2);
    if (IsWindow(lv.hwnd) && ValidItem(lv, lv.focused)) NotifyActivate(lv, LVN_ITEMACTIVATE, lv.focused, 0, POINT{}, KeyFlags());
    return;
  }
  MoveByKey(lv, key);
}

void FocusChanged(ListView& lv, bool gained) {
  lv.hasFocus = gained;
  NMHDR nm{};
  SendNotification(lv.hwnd, gained ? NM_SETFOCUS : NM_KILLFOCUS, &nm);
  if (IsWindow(lv.hwnd)) InvalidateRect(lv.hwnd, nullptr, FALSE);
}

// ---- the header's notifications ----

LRESULT HeaderNotification(ListView& lv, NMHDR* header) {
  // The parent hears the header too; its answer is the header's (a refused track, a refused change).
  HWND parent = GetParent(lv.hwnd);
  LRESULT answer = parent != nullptr ? SendMessageW(parent, WM_NOTIFY, header->idFrom, reinterpret_cast<LPARAM>(header)) : 0;
  auto* nm = reinterpret_cast<NMHEADERW*>(header);
  switch (header->code) {
    case HDN_ITEMCLICKW:
      if ((StyleOf(lv.hwnd) & LVS_NOSORTHEADER) == 0) {
        NMLISTVIEW click{};
        click.iItem = -1;
        click.iSubItem = nm->iItem;
        SendNotification(lv.hwnd, LVN_COLUMNCLICK, &click.hdr);
      }
      break;
    case HDN_ITEMCHANGEDW:
      if (nm->pitem != nullptr && (nm->pitem->mask & (HDI_WIDTH | HDI_ORDER)) == 0) {
        ColumnLooksChanged(lv);
      } else {
        ColumnsChanged(lv);
      }
      break;
    case HDN_DIVIDERDBLCLICKW:
      if (answer == 0) SetColumnWidth(lv, static_cast<WPARAM>(nm->iItem), MAKELPARAM(static_cast<WORD>(LVSCW_AUTOSIZE), 0));
      break;
    default: break;
  }
  return answer;
}

// ---- creation and styles ----

DWORD HeaderStyle(DWORD listStyle) {
  DWORD style = WS_CHILD | HDS_HORZ | HDS_FULLDRAG;
  if ((listStyle & LVS_NOSORTHEADER) == 0) style |= HDS_BUTTONS;
  return style;
}

bool Create(ListView& lv) {
  lv.textHeight = MeasureTextHeight(lv);
  lv.background = GetSysColor(COLOR_WINDOW);
  lv.textColor = GetSysColor(COLOR_WINDOWTEXT);
  lv.header = CreateWindowExW(0, WC_HEADERW, u"", HeaderStyle(StyleOf(lv.hwnd)), 0, 0, 0, 0, lv.hwnd, nullptr, nullptr,
                              nullptr);
  if (lv.header == nullptr) return false;
  UpdateScrollBars(lv);
  return true;
}

void StyleChanged(ListView& lv, WPARAM which, const STYLESTRUCT* change) {
  if (which != static_cast<WPARAM>(GWL_STYLE) || change == nullptr) return;
  lv.listStyles = change->styleNew & kListStyleBits;
  constexpr DWORD kViewBits = LVS_TYPEMASK | LVS_NOCOLUMNHEADER | LVS_NOSORTHEADER | LVS_NOSCROLL;
  if (((change->styleOld ^ change->styleNew) & kViewBits) == 0) return;
  SetWindowLongPtrW(lv.header, GWL_STYLE, static_cast<LONG_PTR>(HeaderStyle(change->styleNew) |
                                                                 (StyleOf(lv.header) & WS_VISIBLE)));
  lv.vertical.pos = 0;
  lv.horizontal.pos = 0;
  UpdateScrollBars(lv);
  LayoutHeader(lv);
  InvalidateRect(lv.hwnd, nullptr, TRUE);
}

LRESULT SetExtendedStyle(ListView& lv, WPARAM mask, LPARAM style) {
  DWORD previous = lv.exStyle;
  DWORD bits = mask == 0 ? 0xFFFFFFFFu : static_cast<DWORD>(mask);
  lv.exStyle = (lv.exStyle & ~bits) | (static_cast<DWORD>(style) & bits);
  DWORD headerStyle = StyleOf(lv.header);
  DWORD wanted = (lv.exStyle & LVS_EX_HEADERDRAGDROP) != 0 ? headerStyle | HDS_DRAGDROP : headerStyle & ~HDS_DRAGDROP;
  if (wanted != headerStyle) SetWindowLongPtrW(lv.header, GWL_STYLE, static_cast<LONG_PTR>(wanted));
  InvalidateRect(lv.hwnd, nullptr, TRUE);
  return static_cast<LRESULT>(previous);
}

LRESULT SetImageList(ListView& lv, WPARAM which, HIMAGELIST list) {
  if (which > LVSIL_GROUPHEADER) return 0;
  HIMAGELIST previous = lv.images[which];
  lv.images[which] = list;
  UpdateScrollBars(lv);
  InvalidateRect(lv.hwnd, nullptr, TRUE);
  return reinterpret_cast<LRESULT>(previous);
}

LRESULT SetIconSpacing(ListView& lv, LPARAM lParam) {
  LRESULT previous = MAKELONG(static_cast<WORD>(lv.iconSpacing.cx), static_cast<WORD>(lv.iconSpacing.cy));
  auto cx = static_cast<SHORT>(LOWORD(lParam));
  auto cy = static_cast<SHORT>(HIWORD(lParam));
  lv.iconSpacing.cx = cx <= 0 ? kDefaultIconSpacing.cx : cx;
  lv.iconSpacing.cy = cy <= 0 ? kDefaultIconSpacing.cy : cy;
  UpdateScrollBars(lv);
  InvalidateRect(lv.hwnd, nullptr, TRUE);
  return previous;
}

void SetFont(ListView& lv, WPARAM font, LPARAM redraw) {
  lv.font = reinterpret_cast<HFONT>(font);
  lv.textHeight = MeasureTextHeight(lv);
  SendMessageW(lv.header, WM_SETFONT, font, redraw);
  UpdateScrollBars(lv);
  LayoutHeader(lv);
  if (LOWORD(redraw) != 0) InvalidateRect(lv.hwnd, nullptr, TRUE);
}

// The items' notifications at destruction: the parent frees what it keeps for them.
void Destroying(ListView& lv) {
  lv.updatingBars = true;  // no more frame changes
  DeleteAllItems(lv);
  ReleaseImageLists(lv.images, (StyleOf(lv.hwnd) & LVS_SHAREIMAGELISTS) != 0);
}

LRESULT HitTestMessage(const ListView& lv, LVHITTESTINFO* info, bool subItems) {
  if (info == nullptr) return -1;
  Hit hit = HitTest(lv, info->pt, subItems);
  info->flags = hit.flags;
  info->iItem = hit.item;
  info->iSubItem = hit.subItem;
  return hit.item;
}

LRESULT SubItemRect(const ListView& lv, int i, RECT* rect) {
  if (rect == nullptr || !ValidItem(lv, i) || !IsReport(lv)) return FALSE;
  int subItem = rect->top;
  int code = rect->left;
  if (subItem == 0) return ItemRect(lv, i, code, rect) ? TRUE : FALSE;
  std::vector<ColumnPlace> columns = Columns(lv);
  RECT row = ReportRow(lv, i, columns);
  for (const ColumnPlace& column : columns) {
    if (column.subItem != subItem) continue;
    *rect = RECT{column.left, row.top, column.right, row.bottom};
    return TRUE;
  }
  return FALSE;
}

LRESULT ScrollMessage(ListView& lv, WPARAM dx, LPARAM dy) {
  auto x = static_cast<int>(static_cast<LONG_PTR>(dx));
  auto y = static_cast<int>(dy);
  int rows = IsReport(lv) ? y / std::max<LONG>(1, RowHeight(lv)) : y;
  ScrollTo(lv, lv.vertical.pos + rows, lv.horizontal.pos + (IsReport(lv) ? x : 0));
  return TRUE;
}

LRESULT ItemPosition(const ListView& lv, int i, POINT* out) {
  RECT r{};
  if (out == nullptr || !ItemRect(lv, i, LVIR_BOUNDS, &r)) return FALSE;
  *out = POINT{r.left, r.top};
  return TRUE;
}

LRESULT ItemMessage(ListView& lv, UINT message, WPARAM wParam, LPARAM lParam) {
  auto index = static_cast<int>(static_cast<LONG_PTR>(wParam));
  switch (message) {
    case LVM_GETITEMCOUNT: return Count(lv);
    case LVM_SETITEMCOUNT:
      lv.items.reserve(std::max<size_t>(lv.items.size(), wParam));
      return TRUE;
    case LVM_INSERTITEMW: return InsertItem(lv, reinterpret_cast<const LVITEMW*>(lParam));
    case LVM_DELETEITEM: return DeleteItem(lv, index);
    case LVM_DELETEALLITEMS: DeleteAllItems(lv); return TRUE;
    case LVM_GETITEMW: return GetItem(lv, reinterpret_cast<LVITEMW*>(lParam));
    case LVM_SETITEMW: return SetItem(lv, reinterpret_cast<const LVITEMW*>(lParam));
    case LVM_GETITEMTEXTW: return GetItemText(lv, index, reinterpret_cast<LVITEMW*>(lParam));
    case LVM_SETITEMTEXTW: return SetItemText(lv, index, reinterpret_cast<const LVITEMW*>(lParam));
    case LVM_SETITEMSTATE: return SetStateMessage(lv, wParam, reinterpret_cast<const LVITEMW*>(lParam));
    case LVM_GETITEMSTATE:
      return ValidItem(lv, index) ? static_cast<LRESULT>(lv.items[static_cast<size_t>(index)].state & static_cast<UINT>(lParam)) : 0;
    case LVM_GETNEXTITEM: return NextItem(lv, wParam, static_cast<UINT>(LOWORD(lParam)));
    case LVM_GETSELECTEDCOUNT: return SelectedCount(lv);
    case LVM_GETSELECTIONMARK: return lv.mark;
    case LVM_SETSELECTIONMARK: {
      int previous = lv.mark;
      lv.mark = ValidItem(lv, static_cast<int>(lParam)) ? static_cast<int>(lParam) : -1;
      return previous;
    }
    case LVM_FINDITEMW: return FindItem(lv, wParam, reinterpret_cast<const LVFINDINFOW*>(lParam));
    case LVM_SORTITEMS: return SortItems(lv, static_cast<LPARAM>(wParam), reinterpret_cast<PFNLVCOMPARE>(lParam), false);
    case LVM_SORTITEMSEX: return SortItems(lv, static_cast<LPARAM>(wParam), reinterpret_cast<PFNLVCOMPARE>(lParam), true);
    case LVM_GETITEMRECT: {
      auto* rect = reinterpret_cast<RECT*>(lParam);
      return rect != nullptr && ItemRect(lv, index, rect->left, rect) ? TRUE : FALSE;
    }
    case LVM_GETSUBITEMRECT: return SubItemRect(lv, index, reinterpret_cast<RECT*>(lParam));
    case LVM_GETITEMPOSITION: return ItemPosition(lv, index, reinterpret_cast<POINT*>(lParam));
    case LVM_HITTEST: return HitTestMessage(lv, reinterpret_cast<LVHITTESTINFO*>(lParam), false);
    case LVM_SUBITEMHITTEST: return HitTestMessage(lv, reinterpret_cast<LVHITTESTINFO*>(lParam), true);
    case LVM_ENSUREVISIBLE:
      if (!ValidItem(lv, index)) return FALSE;
      EnsureVisible(lv, index);
      return TRUE;
    case LVM_REDRAWITEMS:
    case LVM_UPDATE: InvalidateRect(lv.hwnd, nullptr, TRUE); return TRUE;
    default: return 0;
  }
}

LRESULT ViewMessage(ListView& lv, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case LVM_INSERTCOLUMNW: return InsertColumn(lv, wParam, reinterpret_cast<const LVCOLUMNW*>(lParam));
    case LVM_DELETECOLUMN: return DeleteColumn(lv, wParam);
    case LVM_GETCOLUMNW: return GetColumn(lv, wParam, reinterpret_cast<LVCOLUMNW*>(lParam));
    case LVM_SETCOLUMNW: return SetColumn(lv, wParam, reinterpret_cast<const LVCOLUMNW*>(lParam));
    case LVM_GETCOLUMNWIDTH: return ColumnWidth(lv, wParam);
    case LVM_SETCOLUMNWIDTH: return SetColumnWidth(lv, wParam, lParam);
    case LVM_GETHEADER: return reinterpret_cast<LRESULT>(lv.header);
    case LVM_GETSTRINGWIDTHW:
      return lParam != 0 ? TextWidth(lv, reinterpret_cast<LPCWSTR>(lParam)) : 0;
    case LVM_SETEXTENDEDLISTVIEWSTYLE: return SetExtendedStyle(lv, wParam, lParam);
    case LVM_GETEXTENDEDLISTVIEWSTYLE: return static_cast<LRESULT>(lv.exStyle);
    case LVM_SETIMAGELIST: return SetImageList(lv, wParam, reinterpret_cast<HIMAGELIST>(lParam));
    case LVM_GETIMAGELIST: return wParam <= LVSIL_GROUPHEADER ? reinterpret_cast<LRESULT>(lv.images[wParam]) : 0;
    case LVM_SETICONSPACING: return SetIconSpacing(lv, lParam);
    case LVM_SETBKCOLOR:
      lv.background = static_cast<COLORREF>(lParam);
      InvalidateRect(lv.hwnd, nullptr, TRUE);
      return TRUE;
    case LVM_GETBKCOLOR: return static_cast<LRESULT>(lv.background);
    case LVM_SETTEXTCOLOR:
      lv.textColor = static_cast<COLORREF>(lParam);
      InvalidateRect(lv.hwnd, nullptr, FALSE);
      return TRUE;
    case LVM_GETTEXTCOLOR: return static_cast<LRESULT>(lv.textColor);
    case LVM_SETTEXTBKCOLOR:
      lv.textBackground = static_cast<COLORREF>(lParam);
      InvalidateRect(lv.hwnd, nullptr, FALSE);
      return TRUE;
    case LVM_GETTEXTBKCOLOR: return static_cast<LRESULT>(lv.textBackground);
    case LVM_GETTOPINDEX: return IsReport(lv) ? lv.vertical.pos : 0;
    case LVM_GETCOUNTPERPAGE: return IsReport(lv) ? lv.vertical.page : Count(lv);
    case LVM_GETORIGIN:
      if (lParam == 0 || IsReport(lv)) return FALSE;
      *reinterpret_cast<POINT*>(lParam) = POINT{0, lv.vertical.pos};
      return TRUE;
    case LVM_SCROLL: return ScrollMessage(lv, wParam, lParam);
    default: return ItemMessage(lv, message, wParam, lParam);
  }
}

bool IsListMessage(UINT message) { return message >= LVM_FIRST && message < LVM_FIRST + 0x100; }

LRESULT WindowMessage(ListView& lv, UINT message, WPARAM wParam, LPARAM lParam) {
  HWND hwnd = lv.hwnd;
  switch (message) {
    case WM_CREATE: return Create(lv) ? 0 : -1;
    case WM_DESTROY: Destroying(lv); break;
    case WM_SIZE:
      UpdateScrollBars(lv);
      InvalidateRect(hwnd, nullptr, TRUE);
      return 0;
    case WM_STYLECHANGED: StyleChanged(lv, wParam, reinterpret_cast<const STYLESTRUCT*>(lParam)); return 0;
    case WM_NCCALCSIZE: {
      LRESULT answer = DefWindowProcW(hwnd, message, wParam, lParam);
      RECT* client = wParam != 0 ? &reinterpret_cast<NCCALCSIZE_PARAMS*>(lParam)->rgrc[0] : reinterpret_cast<RECT*>(lParam);
      if (client != nullptr) TakeScrollBarsOff(hwnd, client);
      return answer;
    }
    case WM_NCPAINT:
      PaintFrame(lv);
      PaintScrollBars(hwnd, lv.vertical, lv.horizontal);
      return 0;
    case WM_NCLBUTTONDOWN:
    case WM_NCLBUTTONDBLCLK:
      if (wParam == HTVSCROLL || wParam == HTHSCROLL) {
        ScrollBarPress(lv, wParam, lParam);
        return 0;
      }
      break;
    case WM_SETFONT: SetFont(lv, wParam, lParam); return 0;
    case WM_GETFONT: return reinterpret_cast<LRESULT>(lv.font);
    case WM_ERASEBKGND: return 1;  // the paint fills what it paints
    case WM_PAINT: Paint(lv); return 0;
    case WM_PRINTCLIENT: {
      RECT client = ClientOf(lv);
      PaintList(lv, reinterpret_cast<HDC>(wParam), client);
      return 0;
    }
    case WM_VSCROLL:
    case WM_HSCROLL:
      ScrollByCode(lv, message == WM_VSCROLL, LOWORD(wParam), static_cast<SHORT>(HIWORD(wParam)));
      return 0;
    case WM_MOUSEWHEEL: Wheel(lv, wParam); return 0;
    case WM_LBUTTONDOWN: ButtonDown(lv, PointOf(lParam), false); return 0;
    case WM_RBUTTONDOWN: ButtonDown(lv, PointOf(lParam), true); return 0;
    case WM_LBUTTONDBLCLK: DoubleClick(lv, PointOf(lParam)); return 0;
    case WM_LBUTTONUP:
      if (lv.thumb.active) {
        ThumbReleased(lv);
        return 0;
      }
      ButtonUp(lv, PointOf(lParam), false);
      return 0;
    case WM_RBUTTONUP: ButtonUp(lv, PointOf(lParam), true); return 0;
    case WM_MOUSEMOVE: MouseMove(lv, PointOf(lParam)); return 0;
    case WM_CAPTURECHANGED:
      if (reinterpret_cast<HWND>(lParam) != hwnd) {
        lv.press = Press{};
        lv.thumb = ThumbDrag{};
      }
      return 0;
    case WM_CONTEXTMENU:
      // As the default procedure of a child does: the parent decides.
      if (GetParent(hwnd) != nullptr) return SendMessageW(GetParent(hwnd), WM_CONTEXTMENU, wParam, lParam);
      return 0;
    case WM_KEYDOWN: KeyDown(lv, wParam); return 0;
    case WM_GETDLGCODE: return DLGC_WANTARROWS | DLGC_WANTCHARS;
    case WM_SETFOCUS: FocusChanged(lv, true); return 0;
    case WM_KILLFOCUS: FocusChanged(lv, false); return 0;
    case WM_NOTIFY: {
      auto* header = reinterpret_cast<NMHDR*>(lParam);
      if (header != nullptr && header->hwndFrom == lv.header) return HeaderNotification(lv, header);
      break;
    }
    default:
      if (IsListMessage(message)) return ViewMessage(lv, message, wParam, lParam);
      if (message == ListViewReportMessage()) return SendListViewReport(hwnd, reinterpret_cast<HWND>(wParam));
      break;
  }
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

LRESULT CALLBACK ListViewProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    auto* made = new ListView;
    made->hwnd = hwnd;
    const auto* creation = reinterpret_cast<const CREATESTRUCTW*>(lParam);
    made->listStyles = (creation != nullptr ? static_cast<DWORD>(creation->style) : StyleOf(hwnd)) & kListStyleBits;
    SetWindowLongPtrW(hwnd, 0, reinterpret_cast<LONG_PTR>(made));
  }
  ListView* lv = ListOf(hwnd);
  if (lv == nullptr) return DefWindowProcW(hwnd, message, wParam, lParam);
  if (message == WM_NCDESTROY) {
    SetWindowLongPtrW(hwnd, 0, 0);
    delete lv;
    return DefWindowProcW(hwnd, message, wParam, lParam);
  }
  return WindowMessage(*lv, message, wParam, lParam);
}

}  // namespace

void RegisterListViewClass() {
  RegisterHeaderControlClass();
  WNDCLASSW wc{};
  wc.style = CS_GLOBALCLASS | CS_DBLCLKS;
  wc.lpfnWndProc = ListViewProcedure;
  wc.cbWndExtra = sizeof(void*);
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.lpszClassName = WC_LISTVIEWW;
  RegisterClassW(&wc);  // 0 when the class is there already
}

}  // namespace platform::win32::comctl32
