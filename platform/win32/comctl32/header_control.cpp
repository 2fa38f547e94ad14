#include "header_control.h"

#include <algorithm>
#include <string>
#include <vector>

#include "../gdi32/device_context.h"
#include "../gdi32/gdi_objects.h"
#include "../gdi32/stock_objects.h"
#include "../gdi32/text_metrics.h"
#include "../gdi32/text_output.h"
#include "../user32/control_classes.h"
#include "../user32/cursors.h"
#include "../user32/dialog.h"
#include "../user32/draw_text.h"
#include "../user32/input_types.h"
#include "../user32/mouse_input.h"
#include "../user32/system_colors.h"
#include "../user32/window.h"
#include "../user32/window_class.h"
#include "../user32/window_dc.h"
#include "../user32/window_messages.h"
#include "themed_drawing.h"

namespace platform::win32::comctl32 {
namespace {

// How far either side of an item's right edge a press takes the divider.
constexpr LONG kDividerReach = 4;
// Room between an item's edges and its text.
constexpr LONG kTextMargin = 6;
// The header's height over its font's.
constexpr LONG kHeightOverFont = 10;

struct HeaderItem {
  int width = 0;
  std::u16string text;
  int fmt = HDF_LEFT | HDF_STRING;
  LPARAM lParam = 0;
  int image = 0;
};

struct Header {
  HWND hwnd = nullptr;
  std::vector<HeaderItem> items;
  HFONT font = nullptr;
  int pressed = -1;       // the item under a held button
  bool pressedShown = false;
  int tracked = -1;       // the item whose divider is being dragged
  LONG trackStartX = 0;
  int trackStartWidth = 0;
  int trackWidth = 0;
  // The height last measured and the font it was measured in: a font's metrics never change.
  HFONT measuredFont = nullptr;
  LONG measuredHeight = 0;
};

Header* HeaderOf(HWND hwnd) { return reinterpret_cast<Header*>(GetWindowLongPtrW(hwnd, 0)); }

DWORD StyleOf(HWND hwnd) { return static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_STYLE)); }

HFONT FontOf(const Header& h) {
  return h.font != nullptr ? h.font : static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
}

LONG HeightOf(Header& h) {
  const HFONT font = FontOf(h);
  if (font == h.measuredFont) return h.measuredHeight;
  HDC dc = GetDC(h.hwnd);
  HGDIOBJ previous = SelectObject(dc, font);
  TEXTMETRICW metrics{};
  GetTextMetricsW(dc, &metrics);
  SelectObject(dc, previous);
  ReleaseDC(h.hwnd, dc);
  h.measuredFont = font;
  h.measuredHeight = metrics.tmHeight + kHeightOverFont;
  return h.measuredHeight;
}

RECT ItemRect(const Header& h, int index) {
  RECT client{};
  GetClientRect(h.hwnd, &client);
  LONG left = 0;
  for (int i = 0; i < index; ++i) left += h.items[static_cast<size_t>(i)].width;
  return RECT{left, 0, left + h.items[static_cast<size_t>(index)].width, client.bottom};
}

bool ValidIndex(const Header& h, WPARAM index) { return index < h.items.size(); }

UINT HitTest(const Header& h, POINT p, int* item) {
  RECT client{};
  GetClientRect(h.hwnd, &client);
  *item = -1;
  UINT outside = 0;
  if (p.y < client.top) outside |= HHT_ABOVE;
  if (p.y >= client.bottom) outside |= HHT_BELOW;
  if (p.x < client.left) outside |= HHT_TOLEFT;
  if (p.x >= client.right) outside |= HHT_TORIGHT;
  if (outside != 0) return outside;
  LONG left = 0;
  for (size_t i = 0; i < h.items.size(); ++i) {
    LONG right = left + h.items[i].width;
    if (p.x >= right - kDividerReach && p.x < right + kDividerReach) {
      *item = static_cast<int>(i);
      return HHT_ONDIVIDER;
    }
    if (p.x >= left && p.x < right) {
      *item = static_cast<int>(i);
      return HHT_ONHEADER;
    }
    left = right;
  }
  return HHT_NOWHERE;
}

// The notification of `code` about item `index` with `item` as its pitem; the parent's answer.
LRESULT Notify(const Header& h, UINT code, int index, HDITEMW* item) {
  NMHEADERW nm{};
  nm.iItem = index;
  nm.iButton = 0;
  nm.pitem = item;
  return SendNotification(h.hwnd, code, &nm.hdr);
}

void CopyText(const std::u16string& text, LPWSTR out, int capacity) {
  if (out == nullptr || capacity <= 0) return;
  size_t n = std::min(text.size(), static_cast<size_t>(capacity - 1));
  std::copy_n(text.data(), n, out);
  out[n] = 0;
}

void Apply(HeaderItem* target, const HDITEMW& from) {
  if ((from.mask & HDI_WIDTH) != 0) target->width = std::max(0, from.cxy);
  if ((from.mask & HDI_TEXT) != 0) target->text = from.pszText != nullptr ? std::u16string(from.pszText) : u"";
  if ((from.mask & HDI_FORMAT) != 0) target->fmt = from.fmt;
  if ((from.mask & HDI_LPARAM) != 0) target->lParam = from.lParam;
  if ((from.mask & HDI_IMAGE) != 0) target->image = from.iImage;
}

void Fill(const HeaderItem& from, int index, HDITEMW* out) {
  if ((out->mask & HDI_WIDTH) != 0) out->cxy = from.width;
  if ((out->mask & HDI_TEXT) != 0) CopyText(from.text, out->pszText, out->cchTextMax);
  if ((out->mask & HDI_FORMAT) != 0) out->fmt = from.fmt;
  if ((out->mask & HDI_LPARAM) != 0) out->lParam = from.lParam;
  if ((out->mask & HDI_IMAGE) != 0) out->iImage = from.image;
  if ((out->mask & HDI_ORDER) != 0) out->iOrder = index;
}

LRESULT InsertItem(Header* h, WPARAM where, const HDITEMW* item) {
  if (item == nullptr) return -1;
  size_t index = std::min(static_cast<size_t>(where), h->items.size());
  HeaderItem made;
  Apply(&made, *item);
  h->items.insert(h->items.begin() + static_cast<std::ptrdiff_t>(index), std::move(made));
  InvalidateRect(h->hwnd, nullptr, TRUE);
  return static_cast<LRESULT>(index);
}

// Changes an item as HDM_SETITEMW does: the parent may refuse at HDN_ITEMCHANGINGW.
LRESULT ChangeItem(Header* h, int index, const HDITEMW& change) {
  HDITEMW asked = change;
  if (Notify(*h, HDN_ITEMCHANGINGW, index, &asked) != 0) return FALSE;
  Apply(&h->items[static_cast<size_t>(index)], change);
  InvalidateRect(h->hwnd, nullptr, TRUE);
  HDITEMW told = change;
  Notify(*h, HDN_ITEMCHANGEDW, index, &told);
  return TRUE;
}

LRESULT ChangeWidth(Header* h, int index, int width) {
  HDITEMW change{};
  change.mask = HDI_WIDTH;
  change.cxy = width;
  return ChangeItem(h, index, change);
}

LRESULT Layout(Header& h, HDLAYOUT* layout) {
  if (layout == nullptr || layout->prc == nullptr || layout->pwpos == nullptr) return FALSE;
  RECT* area = layout->prc;
  LONG height = (StyleOf(h.hwnd) & HDS_HIDDEN) != 0 ? 0 : HeightOf(h);
  WINDOWPOS* pos = layout->pwpos;
  *pos = WINDOWPOS{};
  pos->hwnd = h.hwnd;
  pos->x = area->left;
  pos->y = area->top;
  pos->cx = area->right - area->left;
  pos->cy = height;
  pos->flags = SWP_NOZORDER | SWP_NOACTIVATE;
  area->top += height;
  return TRUE;
}

// ---- painting ----

UINT TextFormat(int fmt) {
  UINT format = DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS | DT_NOPREFIX;
  switch (fmt & HDF_JUSTIFYMASK) {
    case HDF_RIGHT: return format | DT_RIGHT;
    case HDF_CENTER: return format | DT_CENTER;
    default: return format | DT_LEFT;
  }
}

void PaintItem(const Header& h, HDC dc, int index, const RECT& r) {
  const HeaderItem& item = h.items[static_cast<size_t>(index)];
  bool pressed = index == h.pressed && h.pressedShown;
  FillSolid(dc, r, pressed ? kPressedHeaderColor : GetSysColor(COLOR_WINDOW));
  if (r.right - r.left > 0) DrawLine(dc, r.right - 1, r.top, r.right - 1, r.bottom, kDividerColor);
  RECT text{r.left + kTextMargin, r.top, r.right - kTextMargin, r.bottom};
  if (!item.text.empty() && text.right > text.left) {
    SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
    SetBkMode(dc, TRANSPARENT);
    DrawTextW(dc, item.text.c_str(), static_cast<INT>(item.text.size()), &text, TextFormat(item.fmt));
  }
  if ((item.fmt & (HDF_SORTUP | HDF_SORTDOWN)) != 0 && r.right - r.left > 9) {
    LONG centre = (r.left + r.right) / 2;
    DrawSortArrow(dc, centre - 4, r.top + 1, (item.fmt & HDF_SORTUP) != 0, kSortArrowColor);
  }
}

void PaintHeader(const Header& h, HDC dc) {
  RECT client{};
  GetClientRect(h.hwnd, &client);
  HGDIOBJ previousFont = SelectObject(dc, FontOf(h));
  LONG left = 0;
  for (size_t i = 0; i < h.items.size(); ++i) {
    RECT r{left, client.top, left + h.items[i].width, client.bottom};
    PaintItem(h, dc, static_cast<int>(i), r);
    left = r.right;
  }
  if (left < client.right) FillSolid(dc, RECT{left, client.top, client.right, client.bottom}, GetSysColor(COLOR_WINDOW));
  SelectObject(dc, previousFont);
}

void Paint(const Header& h) {
  PAINTSTRUCT ps{};
  HDC dc = BeginPaint(h.hwnd, &ps);
  if (dc != nullptr) PaintHeader(h, dc);
  EndPaint(h.hwnd, &ps);
}

// ---- the mouse ----

POINT PointOf(LPARAM lParam) {
  return POINT{static_cast<SHORT>(LOWORD(lParam)), static_cast<SHORT>(HIWORD(lParam))};
}

void StartTracking(Header* h, int index, POINT p) {
  HDITEMW item{};
  item.mask = HDI_WIDTH;
  item.cxy = h->items[static_cast<size_t>(index)].width;
  if (Notify(*h, HDN_BEGINTRACKW, index, &item) != 0) return;
  h->tracked = index;
  h->trackStartX = p.x;
  h->trackStartWidth = item.cxy;
  h->trackWidth = item.cxy;
  SetCapture(h->hwnd);
}

void Press(Header* h, POINT p, bool doubleClick) {
  int index = -1;
  UINT hit = HitTest(*h, p, &index);
  if (hit == HHT_ONDIVIDER) {
    if (doubleClick) {
      Notify(*h, HDN_DIVIDERDBLCLICKW, index, nullptr);
      return;
    }
    StartTracking(h, index, p);
    return;
  }
  if (hit != HHT_ONHEADER || (StyleOf(h->hwnd) & HDS_BUTTONS) == 0) return;
  h->pressed = index;
  h->pressedShown = true;
  SetCapture(h->hwnd);
  InvalidateRect(h->hwnd, nullptr, FALSE);
}

void Track(Header* h, POINT p) {
  int width = std::max(0, h->trackStartWidth + static_cast<int>(p.x - h->trackStartX));
  if (width == h->trackWidth) return;
  h->trackWidth = width;
  HDITEMW item{};
  item.mask = HDI_WIDTH;
  item.cxy = width;
  if (Notify(*h, HDN_TRACKW, h->tracked, &item) != 0) {
    h->tracked = -1;
    ReleaseCapture();
    return;
  }
  if ((StyleOf(h->hwnd) & HDS_FULLDRAG) != 0) ChangeWidth(h, h->tracked, width);
}

void Move(Header* h, POINT p) {
  if (h->tracked >= 0) {
    Track(h, p);
    return;
  }
  if (h->pressed < 0) return;
  int index = -1;
  bool over = HitTest(*h, p, &index) == HHT_ONHEADER && index == h->pressed;
  if (over != h->pressedShown) {
    h->pressedShown = over;
    InvalidateRect(h->hwnd, nullptr, FALSE);
  }
}

void EndTracking(Header* h) {
  int index = h->tracked;
  h->tracked = -1;
  HDITEMW item{};
  item.mask = HDI_WIDTH;
  item.cxy = h->trackWidth;
  Notify(*h, HDN_ENDTRACKW, index, &item);
  if (h->items[static_cast<size_t>(index)].width != h->trackWidth) ChangeWidth(h, index, h->trackWidth);
}

void Release(Header* h, POINT p) {
  if (h->tracked >= 0) {
    Track(h, p);
    if (h->tracked >= 0) EndTracking(h);
  } else if (h->pressed >= 0) {
    int pressed = h->pressed;
    bool clicked = h->pressedShown;
    h->pressed = -1;
    h->pressedShown = false;
    InvalidateRect(h->hwnd, nullptr, FALSE);
    if (clicked) Notify(*h, HDN_ITEMCLICKW, pressed, nullptr);
  }
  if (GetCapture() == h->hwnd) ReleaseCapture();
}

// Capture taken away in the middle of a press or a drag: nothing more happens.
void CaptureLost(Header* h) {
  if (h->pressed >= 0) InvalidateRect(h->hwnd, nullptr, FALSE);
  h->pressed = -1;
  h->pressedShown = false;
  h->tracked = -1;
}

bool SetDividerCursor(const Header& h) {
  POINT p{};
  GetCursorPos(&p);
  ScreenToClient(h.hwnd, &p);
  int index = -1;
  if (h.tracked < 0 && HitTest(h, p, &index) != HHT_ONDIVIDER) return false;
  SetCursor(LoadCursorW(nullptr, IDC_SIZEWE));
  return true;
}

LRESULT HeaderMessage(Header* h, UINT message, WPARAM wParam, LPARAM lParam) {
  HWND hwnd = h->hwnd;
  switch (message) {
    case HDM_GETITEMCOUNT: return static_cast<LRESULT>(h->items.size());
    case HDM_INSERTITEMW: return InsertItem(h, wParam, reinterpret_cast<const HDITEMW*>(lParam));
    case HDM_DELETEITEM:
      if (!ValidIndex(*h, wParam)) return FALSE;
      h->items.erase(h->items.begin() + static_cast<std::ptrdiff_t>(wParam));
      InvalidateRect(hwnd, nullptr, TRUE);
      return TRUE;
    case HDM_GETITEMW:
      if (!ValidIndex(*h, wParam) || lParam == 0) return FALSE;
      Fill(h->items[wParam], static_cast<int>(wParam), reinterpret_cast<HDITEMW*>(lParam));
      return TRUE;
    case HDM_SETITEMW:
      if (!ValidIndex(*h, wParam) || lParam == 0) return FALSE;
      return ChangeItem(h, static_cast<int>(wParam), *reinterpret_cast<const HDITEMW*>(lParam));
    case HDM_LAYOUT: return Layout(*h, reinterpret_cast<HDLAYOUT*>(lParam));
    case HDM_HITTEST: {
      auto* info = reinterpret_cast<HDHITTESTINFO*>(lParam);
      if (info == nullptr) return -1;
      info->flags = HitTest(*h, info->pt, &info->iItem);
      return info->iItem;
    }
    case HDM_GETITEMRECT:
      if (!ValidIndex(*h, wParam) || lParam == 0) return FALSE;
      *reinterpret_cast<RECT*>(lParam) = ItemRect(*h, static_cast<int>(wParam));
      return TRUE;
    case WM_SETFONT:
      h->font = reinterpret_cast<HFONT>(wParam);
      if (LOWORD(lParam) != 0) InvalidateRect(hwnd, nullptr, TRUE);
      return 0;
    case WM_GETFONT: return reinterpret_cast<LRESULT>(h->font);
    case WM_ERASEBKGND: return 1;
    case WM_PAINT: Paint(*h); return 0;
    case WM_PRINTCLIENT: PaintHeader(*h, reinterpret_cast<HDC>(wParam)); return 0;
    case WM_LBUTTONDOWN: Press(h, PointOf(lParam), false); return 0;
    case WM_LBUTTONDBLCLK: Press(h, PointOf(lParam), true); return 0;
    case WM_MOUSEMOVE: Move(h, PointOf(lParam)); return 0;
    case WM_LBUTTONUP: Release(h, PointOf(lParam)); return 0;
    case WM_CAPTURECHANGED:
      if (reinterpret_cast<HWND>(lParam) != hwnd) CaptureLost(h);
      return 0;
    case WM_SETCURSOR:
      if (LOWORD(lParam) == HTCLIENT && SetDividerCursor(*h)) return TRUE;
      break;
    default: break;
  }
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

LRESULT CALLBACK HeaderProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    auto* made = new Header;
    made->hwnd = hwnd;
    SetWindowLongPtrW(hwnd, 0, reinterpret_cast<LONG_PTR>(made));
  }
  Header* h = HeaderOf(hwnd);
  if (h == nullptr) return DefWindowProcW(hwnd, message, wParam, lParam);
  if (message == WM_NCDESTROY) {
    SetWindowLongPtrW(hwnd, 0, 0);
    delete h;
    return DefWindowProcW(hwnd, message, wParam, lParam);
  }
  return HeaderMessage(h, message, wParam, lParam);
}

}  // namespace

void RegisterHeaderControlClass() {
  WNDCLASSW wc{};
  wc.style = CS_GLOBALCLASS | CS_DBLCLKS;
  wc.lpfnWndProc = HeaderProcedure;
  wc.cbWndExtra = sizeof(void*);
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.lpszClassName = WC_HEADERW;
  RegisterClassW(&wc);  // 0 when the class is there already
}

}  // namespace platform::win32::comctl32
