#include "combo_box.h"

#include <algorithm>
#include <string>

#include "../gdi32/gdi_objects.h"
#include "../gdi32/shapes.h"
#include "../gdi32/text_output.h"
#include "control_classes.h"
#include "control_painting.h"
#include "dialog.h"
#include "edit_control.h"
#include "input_types.h"
#include "keyboard_input.h"
#include "list_box.h"
#include "mouse_input.h"
#include "system_metrics.h"
#include "window.h"
#include "window_geometry.h"
#include "window_messages.h"
#include "window_position.h"

namespace platform::win32::user32 {
namespace {

constexpr INT kStateOffset = kControlExtraBytes;
constexpr INT kEditId = 1001;
constexpr LONG kFieldPadding = 6;
constexpr LONG kTextIndent = 4;

struct ComboState {
  HWND list = nullptr;
  HWND edit = nullptr;
  bool dropped = false;
  LONG droppedHeight = 0;  // the height the box was made with
  LONG selectionAtDrop = -1;
  bool pressed = false;
};

ComboState& StateOf(HWND hwnd) { return *reinterpret_cast<ComboState*>(GetWindowLongPtrW(hwnd, kStateOffset)); }
DWORD StyleOf(HWND hwnd) { return static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_STYLE)); }
bool IsDropList(HWND hwnd) { return (StyleOf(hwnd) & 0x3) == CBS_DROPDOWNLIST; }

LRESULT ToList(HWND hwnd, UINT message, WPARAM wParam = 0, LPARAM lParam = 0) {
  return SendMessageW(StateOf(hwnd).list, message, wParam, lParam);
}

LONG Selection(HWND hwnd) { return static_cast<LONG>(ToList(hwnd, LB_GETCURSEL)); }

std::u16string ItemText(HWND hwnd, LONG index) {
  LRESULT length = ToList(hwnd, LB_GETTEXTLEN, static_cast<WPARAM>(index));
  if (length < 0) return u"";
  std::u16string text(static_cast<size_t>(length) + 1, u'\0');
  ToList(hwnd, LB_GETTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text.data()));
  text.resize(static_cast<size_t>(length));
  return text;
}

// The field shows the selected item: the edit box's text, or the box's own.
void ShowSelection(HWND hwnd) {
  ComboState& state = StateOf(hwnd);
  std::u16string text = ItemText(hwnd, Selection(hwnd));
  if (state.edit != nullptr) {
    SetWindowTextW(state.edit, text.c_str());
    SendMessageW(state.edit, EM_SETSEL, 0, -1);
  } else {
    DefWindowProcW(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
  }
  RepaintControl(hwnd);
}

LONG ArrowWidth() { return GetSystemMetrics(SM_CXVSCROLL); }

LONG FieldHeight(HWND hwnd) { return static_cast<LONG>(ToList(hwnd, LB_GETITEMHEIGHT)) + kFieldPadding; }

// The box as high as its field, and the edit box inside it left of the arrow.
void FitField(HWND hwnd) {
  ComboState& state = StateOf(hwnd);
  RECT window{};
  GetWindowRect(hwnd, &window);
  LONG height = FieldHeight(hwnd);
  if (window.bottom - window.top != height) {
    SetWindowPos(hwnd, nullptr, 0, 0, window.right - window.left, height,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  if (state.edit != nullptr) {
    RECT client{};
    GetClientRect(hwnd, &client);
    SetWindowPos(state.edit, nullptr, 3, 3, std::max<LONG>(client.right - ArrowWidth() - 4, 1),
                 std::max<LONG>(client.bottom - 6, 1), SWP_NOZORDER | SWP_NOACTIVATE);
  }
}

// ---- Dropping the list ----

void Drop(HWND hwnd) {
  ComboState& state = StateOf(hwnd);
  if (state.dropped) return;
  NotifyParent(hwnd, CBN_DROPDOWN);
  RECT field{};
  GetWindowRect(hwnd, &field);
  LONG count = std::max<LONG>(static_cast<LONG>(ToList(hwnd, LB_GETCOUNT)), 1);
  LONG itemHeight = static_cast<LONG>(ToList(hwnd, LB_GETITEMHEIGHT));
  LONG room = std::max<LONG>(state.droppedHeight - (field.bottom - field.top), itemHeight + 2);
  LONG height = std::min<LONG>(count * itemHeight + 2, std::max<LONG>(room, itemHeight + 2));
  state.selectionAtDrop = Selection(hwnd);
  state.dropped = true;
  SetWindowPos(state.list, HWND_TOP, field.left, field.bottom, field.right - field.left, height,
               SWP_NOACTIVATE | SWP_SHOWWINDOW);
  ToList(hwnd, LB_SETTOPINDEX, static_cast<WPARAM>(std::max<LONG>(state.selectionAtDrop, 0)));
  SetCapture(state.list);
  RepaintControl(hwnd);
}

// Closes the list; `chosen` the item picked (-1: none, the selection stays as it was at the drop).
void CloseUp(HWND hwnd, LONG chosen) {
  ComboState& state = StateOf(hwnd);
  if (!state.dropped) return;
  state.dropped = false;
  if (GetCapture() == state.list) ReleaseCapture();
  ShowWindow(state.list, SW_HIDE);
  if (chosen >= 0) {
    ToList(hwnd, LB_SETCURSEL, static_cast<WPARAM>(chosen));
    ShowSelection(hwnd);
    if (chosen != state.selectionAtDrop) NotifyParent(hwnd, CBN_SELCHANGE);
    NotifyParent(hwnd, CBN_SELENDOK);
  } else {
    ToList(hwnd, LB_SETCURSEL, static_cast<WPARAM>(state.selectionAtDrop));
    NotifyParent(hwnd, CBN_SELENDCANCEL);
  }
  NotifyParent(hwnd, CBN_CLOSEUP);
  RepaintControl(hwnd);
}

// ---- The user ----

void UserSelects(HWND hwnd, LONG index) {
  if (index < 0 || index >= static_cast<LONG>(ToList(hwnd, LB_GETCOUNT)) || index == Selection(hwnd)) return;
  ToList(hwnd, LB_SETCURSEL, static_cast<WPARAM>(index));
  ShowSelection(hwnd);
  NotifyParent(hwnd, CBN_SELCHANGE);
}

bool OnArrow(HWND hwnd, LPARAM lParam) {
  RECT client{};
  GetClientRect(hwnd, &client);
  return static_cast<SHORT>(LOWORD(lParam)) >= client.right - ArrowWidth();
}

void MouseDown(HWND hwnd, LPARAM lParam) {
  ComboState& state = StateOf(hwnd);
  SetFocus(state.edit != nullptr ? state.edit : hwnd);
  if (!IsDropList(hwnd) && !OnArrow(hwnd, lParam)) return;
  if (state.dropped) CloseUp(hwnd, -1);
  else Drop(hwnd);
}

void KeyDown(HWND hwnd, WPARAM key) {
  ComboState& state = StateOf(hwnd);
  if (state.dropped) {
    SendMessageW(state.list, WM_KEYDOWN, key, 0);
    return;
  }
  if (key == VK_F4) {
    Drop(hwnd);
    return;
  }
  LONG count = static_cast<LONG>(ToList(hwnd, LB_GETCOUNT));
  LONG at = Selection(hwnd);
  switch (key) {
    case VK_UP:
    case VK_LEFT: UserSelects(hwnd, std::max<LONG>(at - 1, 0)); break;
    case VK_DOWN:
    case VK_RIGHT: UserSelects(hwnd, std::min<LONG>(at + 1, count - 1)); break;
    case VK_HOME: UserSelects(hwnd, 0); break;
    case VK_END: UserSelects(hwnd, count - 1); break;
    default: break;
  }
}

void Character(HWND hwnd, WCHAR ch) {
  if (ch < u' ' || !IsDropList(hwnd)) return;
  std::u16string prefix(1, ch);
  LRESULT found = ToList(hwnd, LB_FINDSTRING, static_cast<WPARAM>(Selection(hwnd)), reinterpret_cast<LPARAM>(prefix.c_str()));
  if (found != LB_ERR) UserSelects(hwnd, static_cast<LONG>(found));
}

// The edit box's notifications, told to the parent as the combo box's.
void FromEdit(HWND hwnd, WORD code) {
  switch (code) {
    case EN_CHANGE: NotifyParent(hwnd, CBN_EDITCHANGE); break;
    case EN_UPDATE: NotifyParent(hwnd, CBN_EDITUPDATE); break;
    case EN_SETFOCUS: NotifyParent(hwnd, CBN_SETFOCUS); break;
    case EN_KILLFOCUS:
      CloseUp(hwnd, -1);
      NotifyParent(hwnd, CBN_KILLFOCUS);
      break;
    default: break;
  }
}

// ---- Drawing ----

void DrawChevron(HDC dc, RECT area, COLORREF color) {
  LONG cx = (area.left + area.right) / 2;
  LONG cy = (area.top + area.bottom) / 2 - 1;
  HPEN pen = CreatePen(PS_SOLID, 1, color);
  HGDIOBJ old = SelectObject(dc, pen);
  for (LONG thick = 0; thick < 2; ++thick) {
    POINT v[] = {{cx - 4, cy - 2 + thick}, {cx, cy + 2 + thick}, {cx + 5, cy - 3 + thick}};
    Polyline(dc, v, 3);
  }
  SelectObject(dc, old);
  DeleteObject(pen);
}

void PaintDropList(HWND hwnd, HDC dc, RECT client) {
  ComboState& state = StateOf(hwnd);
  bool enabled = IsWindowEnabled(hwnd) != FALSE;
  bool focused = GetFocus() == hwnd;
  ControlColors(hwnd, dc, WM_CTLCOLORSTATIC);
  COLORREF fill = !enabled ? theme::kDisabledFill : state.dropped ? theme::kButtonPressedFill : theme::kButtonFill;
  COLORREF border = !enabled ? theme::kDisabledBorder : state.dropped ? theme::kButtonPressedBorder
                    : focused ? theme::kButtonHotBorder : theme::kButtonBorder;
  FillSolid(dc, client, fill);
  FrameSolid(dc, client, border);
  RECT text{client.left + kTextIndent, client.top + 3, client.right - ArrowWidth(), client.bottom - 3};
  LONG selected = Selection(hwnd);
  if ((StyleOf(hwnd) & CBS_OWNERDRAWFIXED) != 0 && selected >= 0) {
    UINT drawState = ODS_COMBOBOXEDIT | (focused ? ODS_FOCUS | ODS_SELECTED : 0) | (enabled ? 0 : ODS_DISABLED);
    DrawOwnerItem(hwnd, dc, ODT_COMBOBOX, ODA_DRAWENTIRE, drawState, static_cast<UINT>(selected),
                  static_cast<ULONG_PTR>(ToList(hwnd, LB_GETITEMDATA, static_cast<WPARAM>(selected))), &text);
  } else {
    std::u16string shown = ItemText(hwnd, selected);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, enabled ? GetSysColor(COLOR_BTNTEXT) : theme::kDisabledText);
    ExtTextOutW(dc, text.left, text.top + 1, ETO_CLIPPED, &text, shown.c_str(), static_cast<UINT>(shown.size()), nullptr);
    if (focused && !state.dropped) {
      RECT focus{client.left + 2, client.top + 2, client.right - ArrowWidth(), client.bottom - 2};
      SetTextColor(dc, RGB(0, 0, 0));
      DrawFocusRect(dc, &focus);
    }
  }
  DrawChevron(dc, RECT{client.right - ArrowWidth(), client.top, client.right, client.bottom},
              enabled ? theme::kGlyphMark : theme::kDisabledText);
}

void PaintDropDown(HWND hwnd, HDC dc, RECT client) {
  ComboState& state = StateOf(hwnd);
  bool enabled = IsWindowEnabled(hwnd) != FALSE;
  HBRUSH background = ControlColors(hwnd, dc, enabled ? WM_CTLCOLOREDIT : WM_CTLCOLORSTATIC);
  FillRect(dc, &client, background);
  bool focused = state.edit != nullptr && GetFocus() == state.edit;
  FrameSolid(dc, client, !enabled ? theme::kFieldDisabledBorder : focused || state.dropped ? theme::kFieldFocusBorder
                                                                                           : theme::kFieldBorder);
  RECT arrow{client.right - ArrowWidth(), client.top + 1, client.right - 1, client.bottom - 1};
  if (state.dropped) FillSolid(dc, arrow, theme::kButtonPressedFill);
  DrawChevron(dc, arrow, enabled ? theme::kGlyphMark : theme::kDisabledText);
}

void PaintCombo(HWND hwnd, HDC dc, RECT client) {
  if (IsDropList(hwnd)) PaintDropList(hwnd, dc, client);
  else PaintDropDown(hwnd, dc, client);
}

// ---- Messages ----

// The CB_ message of the items as the list's LB_ message; 0 for none.
UINT ListMessageOf(UINT message) {
  switch (message) {
    case CB_ADDSTRING: return LB_ADDSTRING;
    case CB_INSERTSTRING: return LB_INSERTSTRING;
    case CB_DELETESTRING: return LB_DELETESTRING;
    case CB_GETCOUNT: return LB_GETCOUNT;
    case CB_GETCURSEL: return LB_GETCURSEL;
    case CB_GETLBTEXT: return LB_GETTEXT;
    case CB_GETLBTEXTLEN: return LB_GETTEXTLEN;
    case CB_FINDSTRING: return LB_FINDSTRING;
    case CB_FINDSTRINGEXACT: return LB_FINDSTRINGEXACT;
    case CB_GETITEMDATA: return LB_GETITEMDATA;
    case CB_SETITEMDATA: return LB_SETITEMDATA;
    case CB_GETITEMHEIGHT: return LB_GETITEMHEIGHT;
    default: return 0;
  }
}

LRESULT CALLBACK ComboMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  ComboState& state = StateOf(hwnd);
  if (UINT listMessage = ListMessageOf(message); listMessage != 0) {
    LRESULT answer = ToList(hwnd, listMessage, wParam, lParam);
    if (message == CB_DELETESTRING) ShowSelection(hwnd);
    return answer;
  }
  switch (message) {
    case CB_RESETCONTENT:
      ToList(hwnd, LB_RESETCONTENT);
      ShowSelection(hwnd);
      return CB_OKAY;
    case CB_SETCURSEL: {
      LRESULT answer = ToList(hwnd, LB_SETCURSEL, wParam);
      ShowSelection(hwnd);
      return answer;
    }
    case CB_SELECTSTRING: {
      LRESULT found = ToList(hwnd, LB_SELECTSTRING, wParam, lParam);
      if (found != LB_ERR) ShowSelection(hwnd);
      return found;
    }
    case CB_SHOWDROPDOWN:
      if (wParam != 0) Drop(hwnd);
      else CloseUp(hwnd, -1);
      return TRUE;
    case CB_GETDROPPEDSTATE: return state.dropped ? TRUE : FALSE;
    case CB_GETDROPPEDCONTROLRECT: {
      if (lParam == 0) return CB_ERR;
      RECT field{};
      GetWindowRect(hwnd, &field);
      *reinterpret_cast<RECT*>(lParam) = RECT{field.left, field.top, field.right, field.top + state.droppedHeight};
      return CB_OKAY;
    }
    case CB_LIMITTEXT: return state.edit != nullptr ? SendMessageW(state.edit, EM_LIMITTEXT, wParam, 0) : CB_ERR;
    case CB_GETEDITSEL: return state.edit != nullptr ? SendMessageW(state.edit, EM_GETSEL, wParam, lParam) : CB_ERR;
    case CB_SETEDITSEL:
      if (state.edit == nullptr) return CB_ERR;
      SendMessageW(state.edit, EM_SETSEL, static_cast<WPARAM>(static_cast<SHORT>(LOWORD(lParam))),
                   static_cast<SHORT>(HIWORD(lParam)));
      return TRUE;
    default: return -3;
  }
}

LRESULT Create(HWND hwnd, LPARAM lParam) {
  const auto* cs = reinterpret_cast<const CREATESTRUCTW*>(lParam);
  ComboState& state = StateOf(hwnd);
  state.droppedHeight = cs->cy;
  DWORD style = StyleOf(hwnd);
  DWORD listStyle = WS_POPUP | WS_BORDER | LBS_NOTIFY | LBS_HASSTRINGS;
  if ((style & CBS_SORT) != 0) listStyle |= LBS_SORT;
  if ((style & CBS_OWNERDRAWFIXED) != 0) listStyle |= LBS_OWNERDRAWFIXED;
  RegisterBuiltInClass(kComboListClass);
  state.list = CreateWindowExW(WS_EX_TOOLWINDOW, kComboListClass, u"", listStyle, 0, 0, cs->cx, 10, hwnd, nullptr,
                               cs->hInstance, hwnd);
  if (state.list == nullptr) return -1;
  if (!IsDropList(hwnd)) {
    state.edit = CreateWindowExW(0, kEditClass, cs->lpszName != nullptr ? cs->lpszName : u"",
                                 WS_CHILD | WS_VISIBLE | ES_AUTOHSCROLL, 0, 0, 10, 10, hwnd,
                                 reinterpret_cast<HMENU>(static_cast<LONG_PTR>(kEditId)), cs->hInstance, nullptr);
  }
  FitField(hwnd);
  return 0;
}

void Destroy(HWND hwnd) {
  ComboState* state = &StateOf(hwnd);
  if (state->list != nullptr && IsWindow(state->list)) DestroyWindow(state->list);
  delete state;
  SetWindowLongPtrW(hwnd, kStateOffset, 0);
}

LRESULT SetFont(HWND hwnd, WPARAM wParam, LPARAM lParam) {
  LRESULT answer = 0;
  HandleControlFont(hwnd, WM_SETFONT, wParam, lParam, &answer);
  ComboState& state = StateOf(hwnd);
  SendMessageW(state.list, WM_SETFONT, wParam, 0);
  if (state.edit != nullptr) SendMessageW(state.edit, WM_SETFONT, wParam, lParam);
  FitField(hwnd);
  return 0;
}

LRESULT CALLBACK Text(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  ComboState& state = StateOf(hwnd);
  if (state.edit != nullptr) return SendMessageW(state.edit, message, wParam, lParam);
  if (message == WM_SETTEXT) {
    LRESULT found = ToList(hwnd, LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), lParam);
    if (found == LB_ERR) return CB_ERR;
    ToList(hwnd, LB_SETCURSEL, static_cast<WPARAM>(found));
    ShowSelection(hwnd);
    return TRUE;
  }
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

LRESULT DialogCode(HWND hwnd) {
  LRESULT code = DLGC_WANTARROWS | DLGC_WANTCHARS;
  if (StateOf(hwnd).dropped) code |= DLGC_WANTMESSAGE;
  return code;
}

}  // namespace

LRESULT CALLBACK ComboBoxProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    SetWindowLongPtrW(hwnd, kStateOffset, reinterpret_cast<LONG_PTR>(new ComboState));
    return DefWindowProcW(hwnd, message, wParam, lParam);
  }
  if (GetWindowLongPtrW(hwnd, kStateOffset) == 0) return DefWindowProcW(hwnd, message, wParam, lParam);
  switch (message) {
    case WM_NCDESTROY:
      Destroy(hwnd);
      return DefWindowProcW(hwnd, message, wParam, lParam);
    case WM_CREATE: return Create(hwnd, lParam);
    case WM_SETFONT: return SetFont(hwnd, wParam, lParam);
    case WM_GETFONT: return GetWindowLongPtrW(hwnd, kControlFontOffset);
    default: break;
  }
  if (PaintControlMessage(hwnd, message, wParam, PaintCombo)) return 0;
  if (message >= CB_GETEDITSEL && message <= CB_FINDSTRINGEXACT) {
    LRESULT handled = ComboMessage(hwnd, message, wParam, lParam);
    if (handled != -3) return handled;
  }
  switch (message) {
    case kComboListChose: CloseUp(hwnd, static_cast<LONG>(wParam)); return 0;
    case WM_GETDLGCODE: return DialogCode(hwnd);
    case WM_SETTEXT:
    case WM_GETTEXT:
    case WM_GETTEXTLENGTH: return Text(hwnd, message, wParam, lParam);
    case WM_ERASEBKGND: return 1;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: MouseDown(hwnd, lParam); return 0;
    case WM_KEYDOWN: KeyDown(hwnd, wParam); return 0;
    case WM_SYSKEYDOWN:
      if (wParam == VK_DOWN || wParam == VK_UP) {
        if (StateOf(hwnd).dropped) CloseUp(hwnd, Selection(hwnd));
        else Drop(hwnd);
        return 0;
      }
      break;
    case WM_CHAR: Character(hwnd, static_cast<WCHAR>(wParam)); return 0;
    case WM_COMMAND:
      if (reinterpret_cast<HWND>(lParam) == StateOf(hwnd).edit && StateOf(hwnd).edit != nullptr) FromEdit(hwnd, HIWORD(wParam));
      return 0;
    case WM_SETFOCUS:
      if (StateOf(hwnd).edit != nullptr) {
        SetFocus(StateOf(hwnd).edit);
        return 0;
      }
      RepaintControl(hwnd);
      NotifyParent(hwnd, CBN_SETFOCUS);
      return 0;
    case WM_KILLFOCUS:
      if (StateOf(hwnd).edit != nullptr) return 0;
      CloseUp(hwnd, -1);
      RepaintControl(hwnd);
      NotifyParent(hwnd, CBN_KILLFOCUS);
      return 0;
    case WM_SIZE: return 0;
    case WM_ENABLE:
      if (StateOf(hwnd).edit != nullptr) EnableWindow(StateOf(hwnd).edit, wParam != 0 ? TRUE : FALSE);
      RepaintControl(hwnd);
      return 0;
    default: break;
  }
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

}  // namespace platform::win32::user32
