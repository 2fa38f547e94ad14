#include "status_bar.h"

#include <algorithm>
#include <utility>
#include <string>
#include <vector>

#include "../gdi32/device_context.h"
#include "../gdi32/gdi_objects.h"
#include "../gdi32/stock_objects.h"
#include "../gdi32/text_metrics.h"
#include "../gdi32/text_output.h"
#include "../user32/cursors.h"
#include "../user32/dialog.h"
#include "../user32/icons.h"
#include "../user32/draw_text.h"
#include "../user32/input_types.h"
#include "../user32/menu_tracking.h"
#include "../user32/painting.h"
#include "../user32/system_colors.h"
#include "../user32/system_metrics.h"
#include "../user32/window.h"
#include "../user32/window_class.h"
#include "../user32/window_dc.h"
#include "../user32/window_geometry.h"
#include "../user32/window_messages.h"
#include "../user32/window_position.h"
#include "control_notifications.h"

namespace platform::win32::comctl32 {
namespace {

// Borders around the parts (SB_GETBORDERS): none at the sides, 2 above and below, 2 between.
constexpr LONG kSideBorder = 0;
constexpr LONG kVerticalBorder = 2;
constexpr LONG kGapBetween = 2;
// Room around a line of text inside the drawing area, and the text's inset in its part.
constexpr LONG kTextRoom = 5;
constexpr LONG kTextInset = 4;
// Asking the parent to size itself from its bottom-right corner.
constexpr WPARAM kSizeFromBottomRight = 0xF000 | 8;  // SC_SIZE | WMSZ_BOTTOMRIGHT

struct Part {
  INT right = -1;
  std::u16string text;
  UINT flags = 0;
  LPARAM data = 0;  // an owner-drawn part's
  HICON icon = nullptr;  // the caller's: drawn before the text, never destroyed here
};

struct StatusBar {
  std::vector<Part> parts{Part{}};
  Part simple;
  bool simpleMode = false;
  HFONT font = nullptr;
  INT minHeight = 0;
  COLORREF backColor = CLR_DEFAULT;
  bool aligning = false;
};

StatusBar* BarOf(HWND hwnd) { return reinterpret_cast<StatusBar*>(GetWindowLongPtrW(hwnd, 0)); }
DWORD StyleOf(HWND hwnd) { return static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_STYLE)); }
HFONT FontOf(const StatusBar& bar) {
  return bar.font != nullptr ? bar.font : static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
}

LONG TextHeight(HWND hwnd, const StatusBar& bar) {
  HDC dc = GetDC(hwnd);
  HGDIOBJ previous = SelectObject(dc, FontOf(bar));
  TEXTMETRICW metrics{};
  GetTextMetricsW(dc, &metrics);
  SelectObject(dc, previous);
  ReleaseDC(hwnd, dc);
  return metrics.tmHeight;
}

LONG BarHeight(HWND hwnd, const StatusBar& bar) {
  return std::max<LONG>(TextHeight(hwnd, bar) + kTextRoom, bar.minHeight) + 2 * kVerticalBorder;
}

// The bar's place in its parent: the parent's width at its bottom (or top), unless told to stay.
void AlignToParent(HWND hwnd, StatusBar* bar) {
  DWORD style = StyleOf(hwnd);
  HWND parent = GetParent(hwnd);
  if ((style & CCS_NORESIZE) != 0 || parent == nullptr || bar->aligning) return;
  RECT area{};
  GetClientRect(parent, &area);
  RECT mine{};
  GetWindowRect(hwnd, &mine);
  MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&mine), 2);
  LONG height = BarHeight(hwnd, *bar);
  LONG x = 0, width = area.right, y = area.bottom - height;
  DWORD placement = style & CCS_BOTTOM;
  if ((style & CCS_NOPARENTALIGN) != 0) {
    x = mine.left;
    width = mine.right - mine.left;
    y = mine.top;
  } else if (placement == CCS_TOP) {
    y = 0;
  } else if (placement == CCS_NOMOVEY) {
    y = mine.top;
  }
  bar->aligning = true;
  SetWindowPos(hwnd, nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
  bar->aligning = false;
}

// The rectangles of the parts shown now: the simple part alone in simple mode.
std::vector<RECT> PartBounds(HWND hwnd, const StatusBar& bar) {
  RECT client{};
  GetClientRect(hwnd, &client);
  std::vector<RECT> bounds;
  if (bar.simpleMode) {
    bounds.push_back(RECT{kSideBorder, kVerticalBorder, client.right - kSideBorder, client.bottom - kVerticalBorder});
    return bounds;
  }
  LONG left = kSideBorder;
  for (const Part& part : bar.parts) {
    LONG right = part.right < 0 ? client.right - kSideBorder : std::max<LONG>(part.right, left);
    bounds.push_back(RECT{left, kVerticalBorder, right, client.bottom - kVerticalBorder});
    left = right + kGapBetween;
  }
  return bounds;
}

const Part& ShownPart(const StatusBar& bar, size_t index) { return bar.simpleMode ? bar.simple : bar.parts[index]; }

RECT GripRect(HWND hwnd) {
  RECT client{};
  GetClientRect(hwnd, &client);
  return RECT{client.right - GetSystemMetrics(SM_CXVSCROLL), client.top, client.right, client.bottom};
}

bool HasGrip(HWND hwnd) { return (StyleOf(hwnd) & SBARS_SIZEGRIP) != 0; }

void FillWith(HDC dc, const RECT& rect, COLORREF color) {
  HBRUSH brush = CreateSolidBrush(color);
  FillRect(dc, &rect, brush);
  DeleteObject(brush);
}

void Line(HDC dc, LONG x0, LONG y0, LONG x1, LONG y1, COLORREF color) {
  FillWith(dc, RECT{x0, y0, std::max(x1, x0 + 1), std::max(y1, y0 + 1)}, color);
}

// The part's edge: the themed separator at its right, or a raised frame for SBT_POPOUT.
void DrawPartEdge(HDC dc, const RECT& r, const Part& part, bool atRightEdge) {
  if ((part.flags & SBT_NOBORDERS) != 0) return;
  if ((part.flags & SBT_POPOUT) != 0) {
    Line(dc, r.left, r.top, r.right, r.top, GetSysColor(COLOR_3DHIGHLIGHT));
    Line(dc, r.left, r.top, r.left, r.bottom, GetSysColor(COLOR_3DHIGHLIGHT));
    Line(dc, r.left, r.bottom - 1, r.right, r.bottom, GetSysColor(COLOR_3DSHADOW));
    Line(dc, r.right - 1, r.top, r.right, r.bottom, GetSysColor(COLOR_3DSHADOW));
    return;
  }
  if (!atRightEdge) Line(dc, r.right - 1, r.top + 1, r.right, r.bottom - 1, GetSysColor(COLOR_3DSHADOW));
}

// The text in up to three pieces: before the first tab at the left, after it centred, after a
// second tab at the right.
void DrawPartText(HDC dc, RECT r, const Part& part) {
  r.left += kTextInset;
  if (part.icon != nullptr) {
    LONG side = GetSystemMetrics(SM_CXSMICON);
    DrawIconEx(dc, r.left, (r.top + r.bottom - side) / 2, part.icon, side, side, 0, nullptr, DI_NORMAL);
    r.left += side + kTextInset;
  }
  r.right -= kTextInset;
  if (r.right <= r.left) return;
  const UINT alignments[] = {DT_LEFT, DT_CENTER, DT_RIGHT};
  size_t start = 0;
  for (size_t piece = 0; piece < 3 && start <= part.text.size(); ++piece) {
    size_t end = (part.flags & SBT_NOTABPARSING) != 0 || piece == 2 ? std::u16string::npos : part.text.find(u'\t', start);
    if (end == std::u16string::npos) end = part.text.size();
    if (end > start) {
      RECT box = r;
      DrawTextW(dc, part.text.c_str() + start, static_cast<INT>(end - start), &box,
                alignments[piece] | DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
    }
    start = end + 1;
  }
}

void AskParentToDraw(HWND hwnd, HDC dc, const RECT& r, const Part& part, size_t index) {
  DRAWITEMSTRUCT item{};
  item.CtlID = static_cast<UINT>(GetWindowLongPtrW(hwnd, GWLP_ID));
  item.itemID = static_cast<UINT>(index);
  item.itemAction = ODA_DRAWENTIRE;
  item.hwndItem = hwnd;
  item.hDC = dc;
  item.rcItem = r;
  item.itemData = static_cast<ULONG_PTR>(part.data);
  HWND parent = GetParent(hwnd);
  if (parent != nullptr) SendMessageW(parent, WM_DRAWITEM, item.CtlID, reinterpret_cast<LPARAM>(&item));
}

// The grip: six dots in a triangle at the bottom-right corner, each with a light shade.
void DrawGrip(HDC dc, HWND hwnd) {
  RECT client{};
  GetClientRect(hwnd, &client);
  for (LONG row = 0; row < 3; ++row) {
    for (LONG column = 0; column <= row; ++column) {
      LONG x = client.right - 4 - 4 * column;
      LONG y = client.bottom - 4 - 4 * (2 - row);
      FillWith(dc, RECT{x + 1, y + 1, x + 3, y + 3}, GetSysColor(COLOR_3DHIGHLIGHT));
      FillWith(dc, RECT{x, y, x + 2, y + 2}, GetSysColor(COLOR_3DSHADOW));
    }
  }
}

void Draw(HWND hwnd, const StatusBar& bar, HDC dc) {
  RECT client{};
  GetClientRect(hwnd, &client);
  FillWith(dc, client, bar.backColor != CLR_DEFAULT ? bar.backColor : GetSysColor(COLOR_BTNFACE));
  HGDIOBJ previousFont = SelectObject(dc, FontOf(bar));
  INT previousMode = SetBkMode(dc, TRANSPARENT);
  COLORREF previousColor = SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
  std::vector<RECT> bounds = PartBounds(hwnd, bar);
  for (size_t i = 0; i < bounds.size(); ++i) {
    const Part& part = ShownPart(bar, i);
    DrawPartEdge(dc, bounds[i], part, bounds[i].right >= client.right - kSideBorder);
    if ((part.flags & SBT_OWNERDRAW) != 0) {
      AskParentToDraw(hwnd, dc, bounds[i], part, bar.simpleMode ? SB_SIMPLEID : i);
    } else {
      DrawPartText(dc, bounds[i], part);
    }
  }
  if (HasGrip(hwnd)) DrawGrip(dc, hwnd);
  SetTextColor(dc, previousColor);
  SetBkMode(dc, previousMode);
  SelectObject(dc, previousFont);
}

void Paint(HWND hwnd, HDC given) {
  StatusBar* bar = BarOf(hwnd);
  if (given != nullptr) {
    Draw(hwnd, *bar, given);
    return;
  }
  PAINTSTRUCT ps{};
  HDC dc = BeginPaint(hwnd, &ps);
  Draw(hwnd, *bar, dc);
  EndPaint(hwnd, &ps);
}

void Repaint(HWND hwnd) { InvalidateRect(hwnd, nullptr, FALSE); }

// The part SB_SETTEXT and SB_GETTEXT name: a real part, or the simple one; null when none.
Part* Addressed(StatusBar* bar, WPARAM wParam) {
  size_t index = wParam & 0xFF;
  if (index == SB_SIMPLEID) return &bar->simple;
  return index < bar->parts.size() ? &bar->parts[index] : nullptr;
}

LRESULT SetText(HWND hwnd, StatusBar* bar, WPARAM wParam, LPARAM lParam) {
  Part* part = Addressed(bar, wParam);
  if (part == nullptr) return FALSE;
  part->flags = static_cast<UINT>(wParam & 0xFF00);
  if ((part->flags & SBT_OWNERDRAW) != 0) {
    part->text.clear();
    part->data = lParam;
  } else {
    auto* text = reinterpret_cast<LPCWSTR>(lParam);
    part->text = text != nullptr ? std::u16string(text) : std::u16string();
    part->data = 0;
  }
  Repaint(hwnd);
  return TRUE;
}

// The part SB_SETICON and SB_GETICON name: -1 is the simple mode's.
Part* IconPart(StatusBar* bar, WPARAM wParam) {
  if (static_cast<INT>(wParam) == -1) return &bar->simple;
  return wParam < bar->parts.size() ? &bar->parts[wParam] : nullptr;
}

LRESULT SetIcon(HWND hwnd, StatusBar* bar, WPARAM wParam, LPARAM lParam) {
  Part* part = IconPart(bar, wParam);
  if (part == nullptr) return FALSE;
  part->icon = reinterpret_cast<HICON>(lParam);
  Repaint(hwnd);
  return TRUE;
}

LRESULT LengthAndFlags(const Part& part) {
  return static_cast<LRESULT>(static_cast<DWORD>(MAKELONG(part.text.size(), part.flags)));
}

LRESULT GetText(StatusBar* bar, WPARAM wParam, LPARAM lParam) {
  Part* part = Addressed(bar, wParam);
  if (part == nullptr) return 0;
  if ((part->flags & SBT_OWNERDRAW) != 0) return part->data;
  if (auto* buffer = reinterpret_cast<WCHAR*>(lParam)) std::copy(part->text.c_str(), part->text.c_str() + part->text.size() + 1, buffer);
  return LengthAndFlags(*part);
}

LRESULT SetParts(HWND hwnd, StatusBar* bar, WPARAM count, LPARAM lParam) {
  const auto* rights = reinterpret_cast<const INT*>(lParam);
  if (count == 0 || count > kStatusBarMaxParts || rights == nullptr) return FALSE;
  bar->parts.resize(count);
  for (size_t i = 0; i < count; ++i) bar->parts[i].right = rights[i];
  Repaint(hwnd);
  return TRUE;
}

LRESULT GetParts(const StatusBar& bar, WPARAM count, LPARAM lParam) {
  if (auto* rights = reinterpret_cast<INT*>(lParam)) {
    for (size_t i = 0; i < std::min<size_t>(count, bar.parts.size()); ++i) rights[i] = bar.parts[i].right;
  }
  return static_cast<LRESULT>(bar.parts.size());
}

LRESULT GetRect(HWND hwnd, const StatusBar& bar, WPARAM index, LPARAM lParam) {
  auto* rect = reinterpret_cast<RECT*>(lParam);
  std::vector<RECT> bounds = PartBounds(hwnd, bar);
  if (bar.simpleMode) index = 0;
  if (rect == nullptr || index >= bounds.size()) return FALSE;
  *rect = bounds[index];
  return TRUE;
}

LRESULT GetBorders(LPARAM lParam) {
  auto* borders = reinterpret_cast<INT*>(lParam);
  if (borders == nullptr) return FALSE;
  borders[0] = kSideBorder;
  borders[1] = kVerticalBorder;
  borders[2] = kGapBetween;
  return TRUE;
}

// Which part a client point is in: SB_SIMPLEID in simple mode, -1 past the last.
DWORD_PTR PartAt(HWND hwnd, const StatusBar& bar, POINT at) {
  if (bar.simpleMode) return SB_SIMPLEID;
  std::vector<RECT> bounds = PartBounds(hwnd, bar);
  for (size_t i = 0; i < bounds.size(); ++i) {
    if (at.x >= bounds[i].left && at.x < bounds[i].right + kGapBetween) return i;
  }
  return static_cast<DWORD_PTR>(-1);
}

void NotifyMouse(HWND hwnd, const StatusBar& bar, UINT code, LPARAM lParam) {
  NMMOUSE mouse{};
  mouse.pt = POINT{static_cast<SHORT>(LOWORD(lParam)), static_cast<SHORT>(HIWORD(lParam))};
  mouse.dwItemSpec = PartAt(hwnd, bar, mouse.pt);
  SendNotification(hwnd, code, &mouse.hdr);
}

LRESULT HitTest(HWND hwnd, WPARAM wParam, LPARAM lParam) {
  LRESULT hit = DefWindowProcW(hwnd, WM_NCHITTEST, wParam, lParam);
  if (hit != HTCLIENT || !HasGrip(hwnd)) return hit;
  POINT at{static_cast<SHORT>(LOWORD(lParam)), static_cast<SHORT>(HIWORD(lParam))};
  ScreenToClient(hwnd, &at);
  RECT grip = GripRect(hwnd);
  bool inGrip = at.x >= grip.left && at.x < grip.right && at.y >= grip.top && at.y < grip.bottom;
  return inGrip ? HTBOTTOMRIGHT : hit;
}

void OnCreate(HWND hwnd, StatusBar* bar, const CREATESTRUCTW* create) {
  if (create->lpszName != nullptr) bar->parts[0].text = create->lpszName;
  AlignToParent(hwnd, bar);
}

LRESULT CopyPartZeroText(const StatusBar& bar, WPARAM capacity, LPARAM lParam) {
  auto* buffer = reinterpret_cast<WCHAR*>(lParam);
  if (buffer == nullptr || capacity == 0) return 0;
  const std::u16string& text = bar.parts[0].text;
  size_t count = std::min<size_t>(text.size(), capacity - 1);
  std::copy(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(count), buffer);
  buffer[count] = 0;
  return static_cast<LRESULT>(count);
}

LRESULT CALLBACK StatusProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) SetWindowLongPtrW(hwnd, 0, reinterpret_cast<LONG_PTR>(new StatusBar));
  StatusBar* bar = BarOf(hwnd);
  if (bar == nullptr) return DefWindowProcW(hwnd, message, wParam, lParam);
  switch (message) {
    case WM_NCDESTROY:
      SetWindowLongPtrW(hwnd, 0, 0);
      delete bar;
      break;
    case WM_CREATE: OnCreate(hwnd, bar, reinterpret_cast<const CREATESTRUCTW*>(lParam)); return 0;
    case WM_SIZE:
      AlignToParent(hwnd, bar);
      Repaint(hwnd);
      return 0;
    case WM_ERASEBKGND: return TRUE;
    case WM_PAINT:
    case WM_PRINTCLIENT: Paint(hwnd, reinterpret_cast<HDC>(wParam)); return 0;
    case WM_SETFONT:
      bar->font = reinterpret_cast<HFONT>(wParam);
      if (LOWORD(lParam) != 0) Repaint(hwnd);
      return 0;
    case WM_GETFONT: return reinterpret_cast<LRESULT>(bar->font);
    case WM_SETTEXT: return SetText(hwnd, bar, 0, lParam);
    case WM_GETTEXT: return CopyPartZeroText(*bar, wParam, lParam);
    case WM_GETTEXTLENGTH: return static_cast<LRESULT>(bar->parts[0].text.size());
    case WM_NCHITTEST: return HitTest(hwnd, wParam, lParam);
    case WM_NCLBUTTONDOWN:
      if (wParam != static_cast<WPARAM>(HTBOTTOMRIGHT) || GetParent(hwnd) == nullptr) break;
      PostMessageW(GetAncestor(hwnd, GA_ROOT), WM_SYSCOMMAND, kSizeFromBottomRight, lParam);
      return 0;
    case WM_LBUTTONUP: NotifyMouse(hwnd, *bar, NM_CLICK, lParam); return 0;
    case WM_LBUTTONDBLCLK: NotifyMouse(hwnd, *bar, NM_DBLCLK, lParam); return 0;
    case WM_RBUTTONUP: NotifyMouse(hwnd, *bar, NM_RCLICK, lParam); return 0;
    case WM_RBUTTONDBLCLK: NotifyMouse(hwnd, *bar, NM_RDBLCLK, lParam); return 0;
    case SB_SETTEXTW: return SetText(hwnd, bar, wParam, lParam);
    case SB_GETTEXTW: return GetText(bar, wParam, lParam);
    case SB_GETTEXTLENGTHW: {
      Part* part = Addressed(bar, wParam);
      return part != nullptr ? LengthAndFlags(*part) : 0;
    }
    case SB_SETPARTS: return SetParts(hwnd, bar, wParam, lParam);
    case SB_GETPARTS: return GetParts(*bar, wParam, lParam);
    case SB_GETRECT: return GetRect(hwnd, *bar, wParam, lParam);
    case SB_GETBORDERS: return GetBorders(lParam);
    case SB_SETMINHEIGHT: bar->minHeight = static_cast<INT>(wParam); return 0;
    case SB_SIMPLE:
      bar->simpleMode = wParam != 0;
      Repaint(hwnd);
      return 0;
    case SB_ISSIMPLE: return bar->simpleMode ? TRUE : FALSE;
    case SB_SETICON: return SetIcon(hwnd, bar, wParam, lParam);
    case SB_GETICON: {
      Part* part = IconPart(bar, wParam);
      return part != nullptr ? reinterpret_cast<LRESULT>(part->icon) : 0;
    }
    case SB_SETBKCOLOR: return static_cast<LRESULT>(std::exchange(bar->backColor, static_cast<COLORREF>(lParam)));
    default: break;
  }
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

}  // namespace

void RegisterStatusBarClass() {
  WNDCLASSW wc{};
  wc.style = CS_GLOBALCLASS | CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW;
  wc.lpfnWndProc = StatusProcedure;
  wc.cbWndExtra = sizeof(void*);
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.lpszClassName = STATUSCLASSNAMEW;
  RegisterClassW(&wc);  // 0 when the class is already there
}

}  // namespace platform::win32::comctl32

extern "C" HWND WINAPI CreateStatusWindowW(LONG style, LPCWSTR text, HWND parent, UINT id) {
  platform::win32::comctl32::RegisterStatusBarClass();
  return CreateWindowExW(0, STATUSCLASSNAMEW, text, static_cast<DWORD>(style), 0, 0, 0, 0, parent,
                         reinterpret_cast<HMENU>(static_cast<UINT_PTR>(id)), nullptr, nullptr);
}
