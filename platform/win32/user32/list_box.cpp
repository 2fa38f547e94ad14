#include "list_box.h"

#include <algorithm>
#include <cwctype>
#include <string>
#include <vector>

#include "../../base/utf16_text.h"
#include "../gdi32/text_metrics.h"
#include "../gdi32/text_output.h"
#include "control_classes.h"
#include "control_painting.h"
#include "dialog.h"
#include "input_types.h"
#include "keyboard_input.h"
#include "mouse_input.h"
#include "window.h"
#include "window_class.h"
#include "window_dc.h"
#include "window_geometry.h"
#include "window_messages.h"

namespace platform::win32::user32 {
namespace {

constexpr INT kStateOffset = kControlExtraBytes;
constexpr LONG kTextIndent = 2;

struct Item {
  std::u16string text;
  ULONG_PTR data = 0;
  bool selected = false;
};

struct ListState {
  std::vector<Item> items;
  LONG caret = -1;  // the focus item
  LONG anchor = -1;
  LONG top = 0;
  LONG itemHeight = 0;
  HWND combo = nullptr;  // the combo box whose list this is
};

ListState& StateOf(HWND hwnd) { return *reinterpret_cast<ListState*>(GetWindowLongPtrW(hwnd, kStateOffset)); }
DWORD StyleOf(HWND hwnd) { return static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_STYLE)); }
bool IsMultiple(HWND hwnd) { return (StyleOf(hwnd) & (LBS_MULTIPLESEL | LBS_EXTENDEDSEL)) != 0; }
LONG CountOf(const ListState& state) { return static_cast<LONG>(state.items.size()); }
bool Valid(const ListState& state, WPARAM index) { return static_cast<LONG>(index) >= 0 && static_cast<LONG>(index) < CountOf(state); }

void Tell(HWND hwnd, WORD code) {
  if ((StyleOf(hwnd) & LBS_NOTIFY) != 0 && StateOf(hwnd).combo == nullptr) NotifyParent(hwnd, code);
}

LONG ItemHeightOfFont(HWND hwnd) {
  HDC dc = GetDC(hwnd);
  HGDIOBJ old = SelectObject(dc, ControlFont(hwnd));
  TEXTMETRICW metrics{};
  GetTextMetricsW(dc, &metrics);
  SelectObject(dc, old);
  ReleaseDC(hwnd, dc);
  return std::max<LONG>(metrics.tmHeight + 2, 1);
}

LONG ItemHeight(HWND hwnd) {
  ListState& state = StateOf(hwnd);
  if (state.itemHeight == 0) state.itemHeight = ItemHeightOfFont(hwnd);
  return state.itemHeight;
}

LONG VisibleItems(HWND hwnd) {
  RECT client{};
  GetClientRect(hwnd, &client);
  return std::max<LONG>(1, (client.bottom - client.top) / ItemHeight(hwnd));
}

RECT ItemRect(HWND hwnd, LONG index) {
  RECT client{};
  GetClientRect(hwnd, &client);
  LONG top = (index - StateOf(hwnd).top) * ItemHeight(hwnd);
  return RECT{client.left, top, client.right, top + ItemHeight(hwnd)};
}

void ShowItem(HWND hwnd, LONG index) {
  ListState& state = StateOf(hwnd);
  if (index < 0) return;
  LONG visible = VisibleItems(hwnd);
  if (index < state.top) state.top = index;
  else if (index >= state.top + visible) state.top = index - visible + 1;
}

// ---- The items ----

LONG SortedPlace(const ListState& state, const std::u16string& text) {
  auto at = std::upper_bound(state.items.begin(), state.items.end(), text, [](const std::u16string& t, const Item& item) {
    return CompareTextInsensitive(t.c_str(), item.text.c_str()) < 0;
  });
  return static_cast<LONG>(at - state.items.begin());
}

LRESULT Insert(HWND hwnd, LONG index, LPCWSTR text) {
  ListState& state = StateOf(hwnd);
  if (index < 0) index = CountOf(state);
  if (index > CountOf(state)) return LB_ERR;
  state.items.insert(state.items.begin() + index, Item{text != nullptr ? text : u"", 0, false});
  if (state.caret >= index) ++state.caret;
  if (state.anchor >= index) ++state.anchor;
  RepaintControl(hwnd);
  return index;
}

LRESULT Add(HWND hwnd, LPCWSTR text) {
  LONG index = (StyleOf(hwnd) & LBS_SORT) != 0 ? SortedPlace(StateOf(hwnd), text != nullptr ? text : u"") : -1;
  return Insert(hwnd, index, text);
}

LRESULT Delete(HWND hwnd, WPARAM index) {
  ListState& state = StateOf(hwnd);
  if (!Valid(state, index)) return LB_ERR;
  auto at = static_cast<LONG>(index);
  state.items.erase(state.items.begin() + at);
  auto shift = [at](LONG& i) {
    if (i == at) i = -1;
    else if (i > at) --i;
  };
  shift(state.caret);
  shift(state.anchor);
  state.top = std::max<LONG>(0, std::min(state.top, CountOf(state) - 1));
  RepaintControl(hwnd);
  return CountOf(state);
}

void Reset(HWND hwnd) {
  ListState& state = StateOf(hwnd);
  state.items.clear();
  state.caret = state.anchor = -1;
  state.top = 0;
  RepaintControl(hwnd);
}

bool StartsWith(const std::u16string& text, const std::u16string& prefix) {
  if (prefix.size() > text.size()) return false;
  return CompareTextInsensitive(text.substr(0, prefix.size()).c_str(), prefix.c_str()) == 0;
}

// The first item after `after` (-1: from the start), wrapping, that matches.
LRESULT Find(HWND hwnd, WPARAM after, LPCWSTR text, bool exact) {
  const ListState& state = StateOf(hwnd);
  LONG count = CountOf(state);
  if (count == 0 || text == nullptr) return LB_ERR;
  std::u16string wanted = text;
  LONG start = static_cast<LONG>(after) < 0 || static_cast<LONG>(after) >= count ? -1 : static_cast<LONG>(after);
  for (LONG step = 1; step <= count; ++step) {
    LONG i = (start + step) % count;
    const std::u16string& candidate = state.items[static_cast<size_t>(i)].text;
    bool match = exact ? CompareTextInsensitive(candidate.c_str(), wanted.c_str()) == 0 : StartsWith(candidate, wanted);
    if (match) return i;
  }
  return LB_ERR;
}

// ---- Selection ----

void SelectOnly(HWND hwnd, LONG index) {
  ListState& state = StateOf(hwnd);
  for (Item& item : state.items) item.selected = false;
  if (index >= 0 && index < CountOf(state)) state.items[static_cast<size_t>(index)].selected = true;
  state.caret = index;
  state.anchor = index;
  ShowItem(hwnd, index);
  RepaintControl(hwnd);
}

LRESULT CurrentSelection(HWND hwnd) {
  const ListState& state = StateOf(hwnd);
  if (IsMultiple(hwnd)) return state.caret;
  for (LONG i = 0; i < CountOf(state); ++i) {
    if (state.items[static_cast<size_t>(i)].selected) return i;
  }
  return LB_ERR;
}

LRESULT SetCurrent(HWND hwnd, WPARAM index) {
  if (IsMultiple(hwnd)) return LB_ERR;
  auto at = static_cast<LONG>(index);
  if (!Valid(StateOf(hwnd), index)) at = -1;
  SelectOnly(hwnd, at);
  return at == -1 && static_cast<LONG>(index) != -1 ? LB_ERR : at;
}

LRESULT SetSelected(HWND hwnd, WPARAM select, LPARAM index) {
  ListState& state = StateOf(hwnd);
  if (!IsMultiple(hwnd)) return LB_ERR;
  if (static_cast<LONG>(index) == -1) {
    for (Item& item : state.items) item.selected = select != 0;
  } else if (Valid(state, static_cast<WPARAM>(index))) {
    state.items[static_cast<size_t>(index)].selected = select != 0;
  } else {
    return LB_ERR;
  }
  RepaintControl(hwnd);
  return LB_OKAY;
}

LRESULT SelectedItems(HWND hwnd, WPARAM room, LPARAM out) {
  const ListState& state = StateOf(hwnd);
  if (!IsMultiple(hwnd)) return LB_ERR;
  auto* indexes = reinterpret_cast<INT*>(out);
  LONG written = 0;
  for (LONG i = 0; i < CountOf(state) && written < static_cast<LONG>(room); ++i) {
    if (state.items[static_cast<size_t>(i)].selected) indexes[written++] = i;
  }
  return written;
}

LRESULT SelectedCount(HWND hwnd) {
  if (!IsMultiple(hwnd)) return LB_ERR;
  const ListState& state = StateOf(hwnd);
  return std::count_if(state.items.begin(), state.items.end(), [](const Item& item) { return item.selected; });
}

// What the user's press on `index` does to the selection.
void UserSelects(HWND hwnd, LONG index, bool ctrl) {
  ListState& state = StateOf(hwnd);
  DWORD style = StyleOf(hwnd);
  if ((style & LBS_NOSEL) != 0 || index < 0 || index >= CountOf(state)) return;
  bool toggles = (style & LBS_MULTIPLESEL) != 0 || ((style & LBS_EXTENDEDSEL) != 0 && ctrl);
  if (toggles) {
    state.items[static_cast<size_t>(index)].selected = !state.items[static_cast<size_t>(index)].selected;
    state.caret = state.anchor = index;
    ShowItem(hwnd, index);
    RepaintControl(hwnd);
  } else {
    bool already = state.items[static_cast<size_t>(index)].selected && state.caret == index;
    if (already && !IsMultiple(hwnd)) return;
    SelectOnly(hwnd, index);
  }
  Tell(hwnd, LBN_SELCHANGE);
}

LONG IndexAt(HWND hwnd, LPARAM lParam) {
  auto y = static_cast<SHORT>(HIWORD(lParam));
  const ListState& state = StateOf(hwnd);
  if (y < 0) return -1;
  LONG index = state.top + y / ItemHeight(hwnd);
  return index < CountOf(state) ? index : -1;
}

LRESULT ItemFromPoint(HWND hwnd, LPARAM lParam) {
  const ListState& state = StateOf(hwnd);
  LONG index = IndexAt(hwnd, lParam);
  if (index >= 0) return MAKELONG(index, 0);
  return MAKELONG(std::max<LONG>(CountOf(state) - 1, 0), 1);
}

// ---- Keys ----

LONG KeyTarget(HWND hwnd, WPARAM key) {
  const ListState& state = StateOf(hwnd);
  LONG last = CountOf(state) - 1;
  LONG at = state.caret;
  LONG page = VisibleItems(hwnd);
  switch (key) {
    case VK_UP: return std::max<LONG>(at - 1, 0);
    case VK_DOWN: return std::min<LONG>(at + 1, last);
    case VK_HOME: return 0;
    case VK_END: return last;
    case VK_PRIOR: return std::max<LONG>(at - page + 1, 0);
    case VK_NEXT: return std::min<LONG>(std::max<LONG>(at, 0) + page - 1, last);
    default: return -2;
  }
}

void KeyDown(HWND hwnd, WPARAM key) {
  ListState& state = StateOf(hwnd);
  if (state.items.empty()) return;
  if (key == VK_SPACE && (StyleOf(hwnd) & LBS_MULTIPLESEL) != 0) {
    UserSelects(hwnd, std::max<LONG>(state.caret, 0), true);
    return;
  }
  if (key == VK_RETURN && state.combo != nullptr) {
    SendMessageW(state.combo, kComboListChose, static_cast<WPARAM>(state.caret), 0);
    return;
  }
  if (key == VK_ESCAPE && state.combo != nullptr) {
    SendMessageW(state.combo, kComboListChose, static_cast<WPARAM>(-1), 0);
    return;
  }
  LONG target = KeyTarget(hwnd, key);
  if (target < 0) return;
  if ((StyleOf(hwnd) & LBS_MULTIPLESEL) != 0) {
    state.caret = target;
    ShowItem(hwnd, target);
    RepaintControl(hwnd);
    return;
  }
  if (target == state.caret && state.items[static_cast<size_t>(target)].selected) return;
  SelectOnly(hwnd, target);
  Tell(hwnd, LBN_SELCHANGE);
}

void Character(HWND hwnd, WCHAR ch) {
  ListState& state = StateOf(hwnd);
  LRESULT found = Find(hwnd, static_cast<WPARAM>(state.caret), std::u16string(1, ch).c_str(), false);
  if (found == LB_ERR || IsMultiple(hwnd)) return;
  if (found != state.caret) {
    SelectOnly(hwnd, static_cast<LONG>(found));
    Tell(hwnd, LBN_SELCHANGE);
  }
}

// ---- Mouse ----

void MouseDown(HWND hwnd, WPARAM keys, LPARAM lParam) {
  ListState& state = StateOf(hwnd);
  if (state.combo != nullptr) {
    // The dropped list holds the mouse: a press outside it leaves it without a choice.
    RECT client{};
    GetClientRect(hwnd, &client);
    POINT at{static_cast<SHORT>(LOWORD(lParam)), static_cast<SHORT>(HIWORD(lParam))};
    bool inside = at.x >= client.left && at.x < client.right && at.y >= client.top && at.y < client.bottom;
    if (!inside) SendMessageW(state.combo, kComboListChose, static_cast<WPARAM>(-1), 0);
    return;
  }
  if (GetFocus() != hwnd) SetFocus(hwnd);
  UserSelects(hwnd, IndexAt(hwnd, lParam), (keys & MK_CONTROL) != 0);
}

void MouseUp(HWND hwnd, LPARAM lParam) {
  ListState& state = StateOf(hwnd);
  if (state.combo == nullptr) return;
  LONG index = IndexAt(hwnd, lParam);
  if (index >= 0) SendMessageW(state.combo, kComboListChose, static_cast<WPARAM>(index), 0);
}

void MouseMove(HWND hwnd, LPARAM lParam) {
  ListState& state = StateOf(hwnd);
  if (state.combo == nullptr) return;
  // A dropped list follows the pointer.
  LONG index = IndexAt(hwnd, lParam);
  if (index >= 0 && index != state.caret) SelectOnly(hwnd, index);
}

// ---- Drawing ----

UINT OwnerState(HWND hwnd, const ListState& state, LONG index) {
  UINT drawState = state.items[static_cast<size_t>(index)].selected ? ODS_SELECTED : 0;
  if (index == state.caret && GetFocus() == hwnd) drawState |= ODS_FOCUS;
  if (!IsWindowEnabled(hwnd)) drawState |= ODS_DISABLED;
  return drawState;
}

void PaintItem(HWND hwnd, HDC dc, const ListState& state, LONG index, RECT r) {
  const Item& item = state.items[static_cast<size_t>(index)];
  if ((StyleOf(hwnd) & LBS_OWNERDRAWFIXED) != 0) {
    HWND notified = state.combo != nullptr ? state.combo : hwnd;
    DrawOwnerItem(notified, dc, state.combo != nullptr ? ODT_COMBOBOX : ODT_LISTBOX, ODA_DRAWENTIRE,
                  OwnerState(hwnd, state, index), static_cast<UINT>(index), item.data, &r);
    return;
  }
  COLORREF text = GetTextColor(dc);
  if (item.selected) {
    FillSolid(dc, r, GetSysColor(COLOR_HIGHLIGHT));
    SetTextColor(dc, GetSysColor(COLOR_HIGHLIGHTTEXT));
  } else if (!IsWindowEnabled(hwnd)) {
    SetTextColor(dc, GetSysColor(COLOR_GRAYTEXT));
  }
  TEXTMETRICW metrics{};
  GetTextMetricsW(dc, &metrics);
  LONG y = r.top + (r.bottom - r.top - metrics.tmHeight) / 2;
  ExtTextOutW(dc, r.left + kTextIndent, y, ETO_CLIPPED, &r, item.text.c_str(), static_cast<UINT>(item.text.size()),
              nullptr);
  SetTextColor(dc, text);
  if (index == state.caret && GetFocus() == hwnd && state.combo == nullptr) {
    SetTextColor(dc, RGB(0, 0, 0));
    DrawFocusRect(dc, &r);
    SetTextColor(dc, text);
  }
}

void PaintList(HWND hwnd, HDC dc, RECT client) {
  const ListState& state = StateOf(hwnd);
  HBRUSH background = ControlColors(state.combo != nullptr ? state.combo : hwnd, dc, WM_CTLCOLORLISTBOX);
  FillRect(dc, &client, background);
  SetBkMode(dc, TRANSPARENT);
  for (LONG i = state.top; i < CountOf(state); ++i) {
    RECT r = ItemRect(hwnd, i);
    if (r.top >= client.bottom) break;
    PaintItem(hwnd, dc, state, i, r);
  }
}

void MeasureOwnerItems(HWND hwnd) {
  if ((StyleOf(hwnd) & LBS_OWNERDRAWFIXED) == 0) return;
  ListState& state = StateOf(hwnd);
  HWND parent = state.combo != nullptr ? GetParent(state.combo) : GetParent(hwnd);
  HWND asked = state.combo != nullptr ? state.combo : hwnd;
  if (parent == nullptr) return;
  RECT client{};
  GetClientRect(hwnd, &client);
  auto id = static_cast<UINT>(GetWindowLongPtrW(asked, GWLP_ID));
  MEASUREITEMSTRUCT measure{state.combo != nullptr ? ODT_COMBOBOX : ODT_LISTBOX, id, 0,
                            static_cast<UINT>(client.right), static_cast<UINT>(ItemHeightOfFont(hwnd)), 0};
  SendMessageW(parent, WM_MEASUREITEM, id, reinterpret_cast<LPARAM>(&measure));
  state.itemHeight = std::max<LONG>(static_cast<LONG>(measure.itemHeight), 1);
}

// ---- Messages ----

LRESULT GetText(const ListState& state, WPARAM index, LPARAM out) {
  if (!Valid(state, index) || out == 0) return LB_ERR;
  const std::u16string& text = state.items[index].text;
  std::copy(text.begin(), text.end(), reinterpret_cast<WCHAR*>(out));
  reinterpret_cast<WCHAR*>(out)[text.size()] = 0;
  return static_cast<LRESULT>(text.size());
}

LRESULT ItemRectMessage(HWND hwnd, WPARAM index, LPARAM out) {
  if (!Valid(StateOf(hwnd), index) || out == 0) return LB_ERR;
  *reinterpret_cast<RECT*>(out) = ItemRect(hwnd, static_cast<LONG>(index));
  return LB_OKAY;
}

LRESULT CALLBACK ListMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  ListState& state = StateOf(hwnd);
  auto text = reinterpret_cast<LPCWSTR>(lParam);
  switch (message) {
    case LB_ADDSTRING: return Add(hwnd, text);
    case LB_INSERTSTRING: return Insert(hwnd, static_cast<LONG>(wParam), text);
    case LB_DELETESTRING: return Delete(hwnd, wParam);
    case LB_RESETCONTENT: Reset(hwnd); return LB_OKAY;
    case LB_GETCOUNT: return CountOf(state);
    case LB_GETTEXT: return GetText(state, wParam, lParam);
    case LB_GETTEXTLEN: return Valid(state, wParam) ? static_cast<LRESULT>(state.items[wParam].text.size()) : LB_ERR;
    case LB_GETITEMDATA: return Valid(state, wParam) ? static_cast<LRESULT>(state.items[wParam].data) : LB_ERR;
    case LB_SETITEMDATA:
      if (!Valid(state, wParam)) return LB_ERR;
      state.items[wParam].data = static_cast<ULONG_PTR>(lParam);
      return LB_OKAY;
    case LB_GETCURSEL: return CurrentSelection(hwnd);
    case LB_SETCURSEL: return SetCurrent(hwnd, wParam);
    case LB_GETSEL: return Valid(state, wParam) ? (state.items[wParam].selected ? 1 : 0) : LB_ERR;
    case LB_SETSEL: return SetSelected(hwnd, wParam, lParam);
    case LB_GETSELCOUNT: return SelectedCount(hwnd);
    case LB_GETSELITEMS: return SelectedItems(hwnd, wParam, lParam);
    case LB_FINDSTRING: return Find(hwnd, wParam, text, false);
    case LB_FINDSTRINGEXACT: return Find(hwnd, wParam, text, true);
    case LB_SELECTSTRING: {
      LRESULT found = Find(hwnd, wParam, text, false);
      if (found != LB_ERR && !IsMultiple(hwnd)) SelectOnly(hwnd, static_cast<LONG>(found));
      return found;
    }
    case LB_GETTOPINDEX: return state.top;
    case LB_SETTOPINDEX:
      if (!Valid(state, wParam)) return LB_ERR;
      state.top = static_cast<LONG>(wParam);
      RepaintControl(hwnd);
      return LB_OKAY;
    case LB_GETCARETINDEX: return state.caret;
    case LB_SETCARETINDEX:
      if (!Valid(state, wParam)) return LB_ERR;
      state.caret = static_cast<LONG>(wParam);
      ShowItem(hwnd, state.caret);
      RepaintControl(hwnd);
      return LB_OKAY;
    case LB_GETITEMRECT: return ItemRectMessage(hwnd, wParam, lParam);
    case LB_GETITEMHEIGHT: return ItemHeight(hwnd);
    case LB_SETITEMHEIGHT:
      if (LOWORD(lParam) == 0 || LOWORD(lParam) > 255) return LB_ERR;
      state.itemHeight = LOWORD(lParam);
      RepaintControl(hwnd);
      return LB_OKAY;
    case LB_ITEMFROMPOINT: return ItemFromPoint(hwnd, lParam);
    default: return -3;
  }
}

bool IsListMessage(UINT message) { return message >= LB_ADDSTRING && message <= LB_ITEMFROMPOINT; }

LRESULT CALLBACK Create(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* state = new ListState;
  const auto* cs = reinterpret_cast<const CREATESTRUCTW*>(lParam);
  WCHAR name[16] = {};
  GetClassNameW(hwnd, name, static_cast<INT>(std::size(name)));
  if (cs != nullptr && CompareTextInsensitive(name, kComboListClass) == 0) {
    state->combo = static_cast<HWND>(cs->lpCreateParams);
  }
  SetWindowLongPtrW(hwnd, kStateOffset, reinterpret_cast<LONG_PTR>(state));
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

}  // namespace

LRESULT CALLBACK ListBoxProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) return Create(hwnd, message, wParam, lParam);
  if (GetWindowLongPtrW(hwnd, kStateOffset) == 0) return DefWindowProcW(hwnd, message, wParam, lParam);
  if (message == WM_NCDESTROY) {
    delete &StateOf(hwnd);
    SetWindowLongPtrW(hwnd, kStateOffset, 0);
    return DefWindowProcW(hwnd, message, wParam, lParam);
  }
  LRESULT answer = 0;
  if (HandleControlFont(hwnd, message, wParam, lParam, &answer)) {
    if (message == WM_SETFONT && (StyleOf(hwnd) & LBS_OWNERDRAWFIXED) == 0) StateOf(hwnd).itemHeight = 0;
    return answer;
  }
  if (PaintControlMessage(hwnd, message, wParam, PaintList)) return 0;
  if (IsListMessage(message)) {
    LRESULT handled = ListMessage(hwnd, message, wParam, lParam);
    if (handled != -3) return handled;
  }
  switch (message) {
    case WM_CREATE: MeasureOwnerItems(hwnd); return 0;
    case WM_GETDLGCODE: return DLGC_WANTARROWS | DLGC_WANTCHARS;
    case WM_ERASEBKGND: return 1;
    case WM_LBUTTONDOWN: MouseDown(hwnd, wParam, lParam); return 0;
    case WM_LBUTTONUP: MouseUp(hwnd, lParam); return 0;
    case WM_MOUSEMOVE: MouseMove(hwnd, lParam); return 0;
    case WM_LBUTTONDBLCLK:
      MouseDown(hwnd, wParam, lParam);
      if (IndexAt(hwnd, lParam) >= 0) Tell(hwnd, LBN_DBLCLK);
      return 0;
    case WM_KEYDOWN: KeyDown(hwnd, wParam); return 0;
    case WM_CHAR:
      if (wParam >= u' ') Character(hwnd, static_cast<WCHAR>(wParam));
      return 0;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
      RepaintControl(hwnd);
      Tell(hwnd, message == WM_SETFOCUS ? LBN_SETFOCUS : LBN_KILLFOCUS);
      return 0;
    case WM_ENABLE: RepaintControl(hwnd); return 0;
    case WM_MOUSEWHEEL: {
      ListState& state = StateOf(hwnd);
      LONG last = std::max<LONG>(CountOf(state) - VisibleItems(hwnd), 0);
      state.top = std::clamp<LONG>(state.top - 3 * static_cast<SHORT>(HIWORD(wParam)) / WHEEL_DELTA, 0, last);
      RepaintControl(hwnd);
      return 0;
    }
    case WM_NCPAINT: {
      DefWindowProcW(hwnd, message, wParam, lParam);
      HDC dc = GetWindowDC(hwnd);
      HBRUSH background = ControlColors(hwnd, dc, WM_CTLCOLORLISTBOX);
      ReleaseDC(hwnd, dc);
      PaintFieldBorder(hwnd, false, background);
      return 0;
    }
    default: break;
  }
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

}  // namespace platform::win32::user32
