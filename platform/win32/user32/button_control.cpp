#include "button_control.h"

#include <algorithm>
#include <string>

#include "../gdi32/gdi_objects.h"
#include "../gdi32/shapes.h"
#include "../gdi32/stock_objects.h"
#include "../gdi32/text_metrics.h"
#include "../gdi32/text_output.h"
#include "control_classes.h"
#include "control_painting.h"
#include "dialog.h"
#include "dialog_navigation.h"
#include "draw_text.h"
#include "input_types.h"
#include "mouse_input.h"
#include "window.h"
#include "window_dc.h"
#include "window_geometry.h"
#include "window_messages.h"

namespace platform::win32::user32 {
namespace {

// After the font: the BST_ state bits.
constexpr INT kStateOffset = kControlExtraBytes;
constexpr LONG kGlyphSize = 13;
constexpr LONG kGlyphTextGap = 3;
constexpr WPARAM kCheckBits = BST_CHECKED | BST_INDETERMINATE;

DWORD StyleOf(HWND hwnd) { return static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_STYLE)); }
DWORD KindOf(HWND hwnd) { return StyleOf(hwnd) & BS_TYPEMASK; }

WPARAM StateOf(HWND hwnd) { return static_cast<WPARAM>(GetWindowLongPtrW(hwnd, kStateOffset)); }
void SetState(HWND hwnd, WPARAM state) { SetWindowLongPtrW(hwnd, kStateOffset, static_cast<LONG_PTR>(state)); }

bool IsCheckable(DWORD kind) {
  switch (kind) {
    case BS_CHECKBOX:
    case BS_AUTOCHECKBOX:
    case BS_RADIOBUTTON:
    case BS_3STATE:
    case BS_AUTO3STATE:
    case BS_AUTORADIOBUTTON: return true;
    default: return false;
  }
}
bool IsThreeState(DWORD kind) { return kind == BS_3STATE || kind == BS_AUTO3STATE; }
bool IsRadio(DWORD kind) { return kind == BS_RADIOBUTTON || kind == BS_AUTORADIOBUTTON; }

// ---- Drawing ----

std::u16string TextOf(HWND hwnd) {
  auto length = static_cast<size_t>(DefWindowProcW(hwnd, WM_GETTEXTLENGTH, 0, 0));
  std::u16string text(length + 1, u'\0');
  auto copied = static_cast<size_t>(
      DefWindowProcW(hwnd, WM_GETTEXT, static_cast<WPARAM>(length + 1), reinterpret_cast<LPARAM>(text.data())));
  text.resize(copied);
  return text;
}

UINT TextFormat(DWORD style, UINT defaultHorizontal) {
  UINT format = DT_HIDEPREFIX;
  switch (style & BS_CENTER) {
    case BS_LEFT: format |= DT_LEFT; break;
    case BS_RIGHT: format |= DT_RIGHT; break;
    case BS_CENTER: format |= DT_CENTER; break;
    default: format |= defaultHorizontal; break;
  }
  if ((style & BS_MULTILINE) != 0) return format | DT_WORDBREAK;
  format |= DT_SINGLELINE;
  switch (style & BS_VCENTER) {
    case BS_TOP: return format | DT_TOP;
    case BS_BOTTOM: return format | DT_BOTTOM;
    default: return format | DT_VCENTER;
  }
}

// Where DrawTextW puts the text of `format` within `box`.
RECT TextBounds(HDC dc, const std::u16string& text, RECT box, UINT format) {
  RECT measured = box;
  DrawTextW(dc, text.c_str(), -1, &measured, (format & ~(DT_CENTER | DT_RIGHT | DT_VCENTER | DT_BOTTOM)) | DT_CALCRECT);
  LONG width = measured.right - measured.left, height = measured.bottom - measured.top;
  LONG left = (format & DT_CENTER) != 0  ? box.left + (box.right - box.left - width) / 2
              : (format & DT_RIGHT) != 0 ? box.right - width
                                         : box.left;
  LONG top = box.top;
  if ((format & DT_SINGLELINE) != 0 && (format & DT_VCENTER) != 0) top = box.top + (box.bottom - box.top - height) / 2;
  if ((format & DT_SINGLELINE) != 0 && (format & DT_BOTTOM) != 0) top = box.bottom - height;
  return RECT{left, top, left + width, top + height};
}

void DrawLabel(HDC dc, const std::u16string& text, const RECT& box, UINT format, COLORREF color) {
  if (text.empty()) return;
  RECT r = box;
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, color);
  DrawTextW(dc, text.c_str(), -1, &r, format);
}

void DrawFocus(HDC dc, RECT r) {
  SetTextColor(dc, RGB(0, 0, 0));
  SetBkColor(dc, RGB(255, 255, 255));
  DrawFocusRect(dc, &r);
}

RECT Inset(RECT r, LONG by) { return RECT{r.left + by, r.top + by, r.right - by, r.bottom - by}; }

struct PushLook {
  COLORREF fill;
  COLORREF border;
  COLORREF text;
};

PushLook PushLookOf(HWND hwnd, WPARAM state) {
  if (!IsWindowEnabled(hwnd)) return {theme::kDisabledFill, theme::kDisabledBorder, theme::kDisabledText};
  if ((state & BST_PUSHED) != 0) return {theme::kButtonPressedFill, theme::kButtonPressedBorder, GetSysColor(COLOR_BTNTEXT)};
  if ((state & BST_HOT) != 0) return {theme::kButtonHotFill, theme::kButtonHotBorder, GetSysColor(COLOR_BTNTEXT)};
  return {theme::kButtonFill, theme::kButtonBorder, GetSysColor(COLOR_BTNTEXT)};
}

void PaintPushButton(HWND hwnd, HDC dc, RECT client) {
  HBRUSH background = ControlColors(hwnd, dc, WM_CTLCOLORBTN);
  FillRect(dc, &client, background);
  WPARAM state = StateOf(hwnd);
  // A push-like check box or radio button looks pushed while it is checked.
  if ((StyleOf(hwnd) & BS_PUSHLIKE) != 0 && (state & kCheckBits) != 0) state |= BST_PUSHED;
  PushLook look = PushLookOf(hwnd, state);
  FillSolid(dc, Inset(client, 1), look.fill);
  FrameSolid(dc, client, look.border);
  if (KindOf(hwnd) == BS_DEFPUSHBUTTON && IsWindowEnabled(hwnd)) {
    FrameSolid(dc, client, theme::kDefaultBorder);
    FrameSolid(dc, Inset(client, 1), theme::kDefaultBorder);
  }
  RECT textBox = Inset(client, 3);
  DrawLabel(dc, TextOf(hwnd), textBox, TextFormat(StyleOf(hwnd), DT_CENTER), look.text);
  if ((state & BST_FOCUS) != 0) DrawFocus(dc, textBox);
}

COLORREF GlyphBorder(HWND hwnd, WPARAM state) {
  if (!IsWindowEnabled(hwnd)) return theme::kDisabledBorder;
  if ((state & BST_PUSHED) != 0) return theme::kButtonPressedBorder;
  if ((state & BST_HOT) != 0) return theme::kButtonHotBorder;
  return theme::kGlyphBorder;
}

COLORREF GlyphFill(HWND hwnd, WPARAM state) {
  if (IsWindowEnabled(hwnd) && (state & BST_PUSHED) != 0) return theme::kButtonPressedFill;
  return GetSysColor(COLOR_WINDOW);
}

void DrawCheckMark(HDC dc, RECT box, COLORREF color) {
  HPEN pen = CreatePen(PS_SOLID, 1, color);
  HGDIOBJ old = SelectObject(dc, pen);
  // A tick two pixels thick: down from the left to the bottom, then up to the right.
  for (LONG thick = 0; thick < 2; ++thick) {
    POINT tick[] = {{box.left + 3, box.top + 6 + thick}, {box.left + 5, box.top + 8 + thick},
                    {box.left + 10, box.top + 3 + thick}};
    Polyline(dc, tick, 3);
    SetPixel(dc, tick[2].x, tick[2].y, color);
  }
  SelectObject(dc, old);
  DeleteObject(pen);
}

void DrawCheckGlyph(HWND hwnd, HDC dc, RECT box, WPARAM state) {
  FillSolid(dc, Inset(box, 1), GlyphFill(hwnd, state));
  FrameSolid(dc, box, GlyphBorder(hwnd, state));
  COLORREF mark = IsWindowEnabled(hwnd) ? theme::kGlyphMark : theme::kDisabledText;
  if ((state & BST_INDETERMINATE) != 0) FillSolid(dc, Inset(box, 3), mark);
  else if ((state & BST_CHECKED) != 0) DrawCheckMark(dc, box, mark);
}

void DrawRadioGlyph(HWND hwnd, HDC dc, RECT box, WPARAM state) {
  HPEN pen = CreatePen(PS_SOLID, 1, GlyphBorder(hwnd, state));
  HBRUSH fill = CreateSolidBrush(GlyphFill(hwnd, state));
  HGDIOBJ oldPen = SelectObject(dc, pen);
  HGDIOBJ oldBrush = SelectObject(dc, fill);
  Ellipse(dc, box.left, box.top, box.right, box.bottom);
  HBRUSH dot = nullptr;
  if ((state & BST_CHECKED) != 0) {
    dot = CreateSolidBrush(IsWindowEnabled(hwnd) ? theme::kGlyphMark : theme::kDisabledText);
    SelectObject(dc, GetStockObject(NULL_PEN));
    SelectObject(dc, dot);
    Ellipse(dc, box.left + 3, box.top + 3, box.right - 2, box.bottom - 2);
  }
  SelectObject(dc, oldPen);
  SelectObject(dc, oldBrush);
  DeleteObject(pen);
  DeleteObject(fill);
  if (dot != nullptr) DeleteObject(dot);
}

COLORREF LabelColor(HWND hwnd, HDC dc) {
  return IsWindowEnabled(hwnd) ? GetTextColor(dc) : GetSysColor(COLOR_GRAYTEXT);
}

void PaintCheckButton(HWND hwnd, HDC dc, RECT client) {
  HBRUSH background = ControlColors(hwnd, dc, WM_CTLCOLORSTATIC);
  FillRect(dc, &client, background);
  DWORD style = StyleOf(hwnd);
  WPARAM state = StateOf(hwnd);
  bool glyphRight = (style & BS_LEFTTEXT) != 0;
  LONG top = client.top + (client.bottom - client.top - kGlyphSize) / 2;
  if ((style & BS_VCENTER) == BS_TOP) top = client.top;
  if ((style & BS_VCENTER) == BS_BOTTOM) top = client.bottom - kGlyphSize;
  LONG left = glyphRight ? client.right - kGlyphSize : client.left;
  RECT glyph{left, top, left + kGlyphSize, top + kGlyphSize};
  if (IsRadio(KindOf(hwnd))) DrawRadioGlyph(hwnd, dc, glyph, state);
  else DrawCheckGlyph(hwnd, dc, glyph, state);
  RECT textBox = client;
  if (glyphRight) textBox.right = glyph.left - kGlyphTextGap;
  else textBox.left = glyph.right + kGlyphTextGap;
  std::u16string text = TextOf(hwnd);
  UINT format = TextFormat(style, DT_LEFT);
  DrawLabel(dc, text, textBox, format, LabelColor(hwnd, dc));
  if ((state & BST_FOCUS) != 0 && !text.empty()) {
    RECT focus = TextBounds(dc, text, textBox, format);
    focus = RECT{focus.left - 1, focus.top, std::min(focus.right + 1, textBox.right), focus.bottom};
    DrawFocus(dc, focus);
  }
}

void PaintGroupBox(HWND hwnd, HDC dc, RECT client) {
  HBRUSH background = ControlColors(hwnd, dc, WM_CTLCOLORSTATIC);
  COLORREF textColor = LabelColor(hwnd, dc);
  TEXTMETRICW metrics{};
  GetTextMetricsW(dc, &metrics);
  std::u16string text = TextOf(hwnd);
  RECT frame{client.left, client.top + metrics.tmHeight / 2, client.right, client.bottom};
  FrameSolid(dc, frame, theme::kGroupLine);
  if (text.empty()) return;
  RECT textBox{client.left + 8, client.top, client.right - 8, client.top + metrics.tmHeight};
  UINT format = DT_SINGLELINE | DT_HIDEPREFIX | DT_TOP;
  format |= (StyleOf(hwnd) & BS_CENTER) == BS_CENTER ? DT_CENTER : (StyleOf(hwnd) & BS_CENTER) == BS_RIGHT ? DT_RIGHT : DT_LEFT;
  RECT bounds = TextBounds(dc, text, textBox, format);
  RECT gap{bounds.left - 2, bounds.top, std::min(bounds.right + 2, client.right), bounds.bottom};
  FillRect(dc, &gap, background);
  DrawLabel(dc, text, textBox, format, textColor);
}

UINT OwnerDrawState(HWND hwnd) {
  WPARAM state = StateOf(hwnd);
  UINT drawState = 0;
  if ((state & BST_PUSHED) != 0) drawState |= ODS_SELECTED;
  if ((state & BST_FOCUS) != 0) drawState |= ODS_FOCUS;
  if (!IsWindowEnabled(hwnd)) drawState |= ODS_DISABLED;
  return drawState;
}

void PaintOwnerDrawn(HWND hwnd, HDC dc, RECT client) {
  HBRUSH background = ControlColors(hwnd, dc, WM_CTLCOLORBTN);
  FillRect(dc, &client, background);
  DrawOwnerItem(hwnd, dc, ODT_BUTTON, ODA_DRAWENTIRE, OwnerDrawState(hwnd));
}

void PaintButton(HWND hwnd, HDC dc, RECT client) {
  DWORD kind = KindOf(hwnd);
  if (kind == BS_OWNERDRAW) PaintOwnerDrawn(hwnd, dc, client);
  else if (kind == BS_GROUPBOX) PaintGroupBox(hwnd, dc, client);
  else if (IsCheckable(kind) && (StyleOf(hwnd) & BS_PUSHLIKE) == 0) PaintCheckButton(hwnd, dc, client);
  else PaintPushButton(hwnd, dc, client);
}

// Shows a change of the state bits `changed`: an owner-drawn button is told of its focus and its
// pushing (nothing else of its state shows), the others repaint.
void ShowChange(HWND hwnd, WPARAM changed) {
  if (!IsWindowVisible(hwnd)) return;
  if (KindOf(hwnd) != BS_OWNERDRAW) {
    RepaintControl(hwnd);
    return;
  }
  UINT action = (changed & BST_FOCUS) != 0 ? ODA_FOCUS : (changed & BST_PUSHED) != 0 ? ODA_SELECT : 0;
  if (action == 0) return;
  HDC dc = GetDC(hwnd);
  INT saved = SaveDC(dc);
  SelectObject(dc, ControlFont(hwnd));
  DrawOwnerItem(hwnd, dc, ODT_BUTTON, action, OwnerDrawState(hwnd));
  RestoreDC(dc, saved);
  ReleaseDC(hwnd, dc);
}

void ChangeState(HWND hwnd, WPARAM clear, WPARAM set) {
  WPARAM before = StateOf(hwnd);
  WPARAM after = (before & ~clear) | set;
  if (after == before) return;
  SetState(hwnd, after);
  ShowChange(hwnd, before ^ after);
}

// ---- Behaviour ----

void SetCheck(HWND hwnd, WPARAM check) {
  DWORD kind = KindOf(hwnd);
  if (!IsCheckable(kind)) return;
  if (check == BST_INDETERMINATE && !IsThreeState(kind)) check = BST_CHECKED;
  ChangeState(hwnd, kCheckBits, check & kCheckBits);
}

WPARAM CheckOf(HWND hwnd) { return IsCheckable(KindOf(hwnd)) ? StateOf(hwnd) & kCheckBits : BST_UNCHECKED; }

void CheckAloneInGroup(HWND hwnd) {
  for (HWND member : DialogGroupOf(hwnd)) {
    bool radio = (SendMessageW(member, WM_GETDLGCODE, 0, 0) & DLGC_RADIOBUTTON) != 0;
    if (member != hwnd && radio && KindOf(member) == BS_AUTORADIOBUTTON) {
      SendMessageW(member, BM_SETCHECK, BST_UNCHECKED, 0);
    }
  }
  SetCheck(hwnd, BST_CHECKED);
}

// What a click does before the parent hears of it.
void Click(HWND hwnd) {
  if (!IsWindowEnabled(hwnd)) return;
  switch (KindOf(hwnd)) {
    case BS_AUTOCHECKBOX: SetCheck(hwnd, CheckOf(hwnd) == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED); break;
    case BS_AUTO3STATE: SetCheck(hwnd, (CheckOf(hwnd) + 1) % 3); break;
    case BS_AUTORADIOBUTTON: CheckAloneInGroup(hwnd); break;
    default: break;
  }
  NotifyParent(hwnd, BN_CLICKED);
}

LRESULT DialogCode(DWORD kind) {
  switch (kind) {
    case BS_PUSHBUTTON:
    case BS_PUSHBOX:
    case BS_USERBUTTON: return DLGC_BUTTON | DLGC_UNDEFPUSHBUTTON;
    // An owner-drawn button is no push button to the dialog manager, which would otherwise restyle
    // it into a plain (default) push button as the focus moves.
    case BS_OWNERDRAW: return DLGC_BUTTON;
    case BS_DEFPUSHBUTTON: return DLGC_BUTTON | DLGC_DEFPUSHBUTTON;
    case BS_RADIOBUTTON:
    case BS_AUTORADIOBUTTON: return DLGC_BUTTON | DLGC_RADIOBUTTON;
    case BS_GROUPBOX: return DLGC_STATIC;
    default: return DLGC_BUTTON;
  }
}

void SetKind(HWND hwnd, WPARAM kind, bool redraw) {
  DWORD style = StyleOf(hwnd);
  DWORD changed = (style & ~BS_TYPEMASK) | (static_cast<DWORD>(kind) & BS_TYPEMASK);
  if (changed == style) return;
  SetWindowLongPtrW(hwnd, GWL_STYLE, static_cast<LONG_PTR>(changed));
  if (redraw) RepaintControl(hwnd);
}

void Press(HWND hwnd) {
  if (!IsWindowEnabled(hwnd)) return;
  ChangeState(hwnd, 0, BST_PUSHED);
}

// Releases a pushed button; a click when it is released where it was pressed.
void Release(HWND hwnd, bool clicks) {
  bool wasPushed = (StateOf(hwnd) & BST_PUSHED) != 0;
  ChangeState(hwnd, BST_PUSHED, 0);
  if (clicks && wasPushed) Click(hwnd);
}

bool InsideClient(HWND hwnd, LPARAM lParam) {
  RECT client{};
  GetClientRect(hwnd, &client);
  auto x = static_cast<SHORT>(LOWORD(lParam));
  auto y = static_cast<SHORT>(HIWORD(lParam));
  return x >= client.left && x < client.right && y >= client.top && y < client.bottom;
}

bool TellsDoubleClicks(HWND hwnd) {
  DWORD kind = KindOf(hwnd);
  return (StyleOf(hwnd) & BS_NOTIFY) != 0 || IsRadio(kind) || kind == BS_OWNERDRAW || kind == BS_USERBUTTON;
}

void TrackHot(HWND hwnd) {
  if ((StateOf(hwnd) & BST_HOT) != 0) return;
  TRACKMOUSEEVENT track{sizeof(TRACKMOUSEEVENT), TME_LEAVE, hwnd, 0};
  TrackMouseEvent(&track);
  ChangeState(hwnd, 0, BST_HOT);
}

LRESULT MouseMessage(HWND hwnd, UINT message, LPARAM lParam) {
  if (message == WM_LBUTTONDBLCLK && TellsDoubleClicks(hwnd)) {
    NotifyParent(hwnd, BN_DOUBLECLICKED);
    return 0;
  }
  bool captured = GetCapture() == hwnd;
  switch (message) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
      SetFocus(hwnd);
      SetCapture(hwnd);
      Press(hwnd);
      return 0;
    case WM_MOUSEMOVE:
      TrackHot(hwnd);
      // While the button holds the mouse it looks pushed only with the pointer over it.
      if (captured) ChangeState(hwnd, BST_PUSHED, InsideClient(hwnd, lParam) ? BST_PUSHED : 0);
      return 0;
    default: {
      bool inside = InsideClient(hwnd, lParam);
      if (captured) ReleaseCapture();
      if (captured && inside) ChangeState(hwnd, 0, BST_PUSHED);
      Release(hwnd, captured && inside);
      return 0;
    }
  }
}

void Focus(HWND hwnd, bool gained) {
  if (gained) {
    ChangeState(hwnd, 0, BST_FOCUS);
    if ((StyleOf(hwnd) & BS_NOTIFY) != 0) NotifyParent(hwnd, BN_SETFOCUS);
    return;
  }
  ChangeState(hwnd, BST_FOCUS, 0);
  if (GetCapture() == hwnd) ReleaseCapture();
  Release(hwnd, false);
  if ((StyleOf(hwnd) & BS_NOTIFY) != 0) NotifyParent(hwnd, BN_KILLFOCUS);
}

}  // namespace

LRESULT CALLBACK ButtonProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  LRESULT answer = 0;
  if (HandleControlFont(hwnd, message, wParam, lParam, &answer)) return answer;
  if (PaintControlMessage(hwnd, message, wParam, PaintButton)) return 0;
  DWORD kind = KindOf(hwnd);
  switch (message) {
    case WM_GETDLGCODE: return DialogCode(kind);
    case WM_NCHITTEST:
      if (kind == BS_GROUPBOX) return HTTRANSPARENT;
      break;
    case WM_ERASEBKGND: return 1;  // WM_PAINT paints all of it
    case WM_SETTEXT: {
      LRESULT done = DefWindowProcW(hwnd, message, wParam, lParam);
      RepaintControl(hwnd);
      return done;
    }
    case BM_GETCHECK: return static_cast<LRESULT>(CheckOf(hwnd));
    case BM_SETCHECK: SetCheck(hwnd, wParam); return 0;
    case BM_GETSTATE: return static_cast<LRESULT>(StateOf(hwnd));
    case BM_SETSTATE: ChangeState(hwnd, BST_PUSHED, wParam != 0 ? BST_PUSHED : 0); return 0;
    case BM_SETSTYLE: SetKind(hwnd, wParam, LOWORD(lParam) != 0); return 0;
    case BM_CLICK: Click(hwnd); return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
    case WM_LBUTTONUP:
    case WM_MOUSEMOVE:
      if (kind == BS_GROUPBOX) break;
      return MouseMessage(hwnd, message, lParam);
    case WM_MOUSELEAVE: ChangeState(hwnd, BST_HOT, 0); return 0;
    case WM_KEYDOWN:
      if (wParam == VK_SPACE && kind != BS_GROUPBOX) Press(hwnd);
      return 0;
    case WM_KEYUP:
      if (wParam == VK_SPACE) Release(hwnd, true);
      return 0;
    case WM_CHAR: return 0;
    case WM_SETFOCUS: Focus(hwnd, true); return 0;
    case WM_KILLFOCUS: Focus(hwnd, false); return 0;
    case WM_ENABLE:
      if (wParam == 0) Release(hwnd, false);
      RepaintControl(hwnd);
      return 0;
    default: break;
  }
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

}  // namespace platform::win32::user32
