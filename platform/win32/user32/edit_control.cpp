#include "edit_control.h"

#include <algorithm>
#include <cwctype>
#include <string>

#include "control_classes.h"
#include "dialog.h"
#include "input_types.h"
#include "window.h"

namespace platform::win32::user32 {
namespace {

// After the font: the selection's start and end and the text limit (0: the first limit).
constexpr INT kSelectionStartOffset = kControlExtraBytes;
constexpr INT kSelectionEndOffset = 2 * kControlExtraBytes;
constexpr INT kLimitOffset = 3 * kControlExtraBytes;
constexpr size_t kFirstLimit = 32767;
constexpr size_t kLargestLimit = 0x7FFFFFFE;

struct Selection {
  size_t start = 0;
  size_t end = 0;
};

std::u16string TextOf(HWND hwnd) {
  auto length = static_cast<size_t>(DefWindowProcW(hwnd, WM_GETTEXTLENGTH, 0, 0));
  std::u16string text(length + 1, u'\0');
  auto copied = static_cast<size_t>(
      DefWindowProcW(hwnd, WM_GETTEXT, static_cast<WPARAM>(length + 1), reinterpret_cast<LPARAM>(text.data())));
  text.resize(copied);
  return text;
}

Selection SelectionOf(HWND hwnd, size_t length) {
  auto start = static_cast<size_t>(GetWindowLongPtrW(hwnd, kSelectionStartOffset));
  auto end = static_cast<size_t>(GetWindowLongPtrW(hwnd, kSelectionEndOffset));
  end = std::min(end, length);
  return Selection{std::min(start, end), end};
}

void Select(HWND hwnd, size_t start, size_t end) {
  if (start > end) std::swap(start, end);
  SetWindowLongPtrW(hwnd, kSelectionStartOffset, static_cast<LONG_PTR>(start));
  SetWindowLongPtrW(hwnd, kSelectionEndOffset, static_cast<LONG_PTR>(end));
}

size_t LimitOf(HWND hwnd) {
  auto limit = static_cast<size_t>(GetWindowLongPtrW(hwnd, kLimitOffset));
  return limit == 0 ? kFirstLimit : limit;
}

DWORD StyleOf(HWND hwnd) { return static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_STYLE)); }

// Puts `text` in place of the selection, leaving the caret after it, and tells the parent.
void ReplaceSelection(HWND hwnd, const std::u16string& text, const std::u16string& current, Selection selection) {
  std::u16string changed = current.substr(0, selection.start) + text + current.substr(selection.end);
  DefWindowProcW(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(changed.c_str()));
  size_t caret = selection.start + text.size();
  Select(hwnd, caret, caret);
  NotifyParent(hwnd, EN_CHANGE);
}

WCHAR Folded(HWND hwnd, WCHAR ch) {
  DWORD style = StyleOf(hwnd);
  if ((style & ES_UPPERCASE) != 0) return static_cast<WCHAR>(std::towupper(ch));
  if ((style & ES_LOWERCASE) != 0) return static_cast<WCHAR>(std::towlower(ch));
  return ch;
}

void Type(HWND hwnd, WCHAR ch) {
  DWORD style = StyleOf(hwnd);
  if ((style & ES_READONLY) != 0) return;
  std::u16string text = TextOf(hwnd);
  Selection selection = SelectionOf(hwnd, text.size());
  if (ch == u'\b') {
    if (selection.start == selection.end && selection.start > 0) --selection.start;
    if (selection.start != selection.end) ReplaceSelection(hwnd, u"", text, selection);
    return;
  }
  if (ch < u' ') return;
  if ((style & ES_NUMBER) != 0 && (ch < u'0' || ch > u'9')) return;
  if (text.size() - (selection.end - selection.start) + 1 > LimitOf(hwnd)) {
    NotifyParent(hwnd, EN_MAXTEXT);
    return;
  }
  ReplaceSelection(hwnd, std::u16string(1, Folded(hwnd, ch)), text, selection);
}

void DeleteForward(HWND hwnd) {
  if ((StyleOf(hwnd) & ES_READONLY) != 0) return;
  std::u16string text = TextOf(hwnd);
  Selection selection = SelectionOf(hwnd, text.size());
  if (selection.start == selection.end && selection.end < text.size()) ++selection.end;
  if (selection.start != selection.end) ReplaceSelection(hwnd, u"", text, selection);
}

void MoveCaret(HWND hwnd, WPARAM key) {
  size_t length = TextOf(hwnd).size();
  Selection selection = SelectionOf(hwnd, length);
  size_t caret = selection.end;
  switch (key) {
    case VK_LEFT: caret = selection.start != selection.end ? selection.start : caret > 0 ? caret - 1 : 0; break;
    case VK_RIGHT: caret = selection.start != selection.end ? selection.end : std::min(caret + 1, length); break;
    case VK_HOME: caret = 0; break;
    case VK_END: caret = length; break;
    default: return;
  }
  Select(hwnd, caret, caret);
}

LRESULT KeyDown(HWND hwnd, WPARAM key) {
  if (key == VK_DELETE) DeleteForward(hwnd);
  else MoveCaret(hwnd, key);
  return 0;
}

LRESULT GetSelection(HWND hwnd, WPARAM startOut, LPARAM endOut) {
  Selection selection = SelectionOf(hwnd, TextOf(hwnd).size());
  if (startOut != 0) *reinterpret_cast<DWORD*>(startOut) = static_cast<DWORD>(selection.start);
  if (endOut != 0) *reinterpret_cast<DWORD*>(endOut) = static_cast<DWORD>(selection.end);
  if (selection.start > 0xFFFF || selection.end > 0xFFFF) return -1;
  return MAKELONG(selection.start, selection.end);
}

LRESULT SetSelection(HWND hwnd, WPARAM startIn, LPARAM endIn) {
  size_t length = TextOf(hwnd).size();
  auto start = static_cast<INT>(startIn);
  auto end = static_cast<INT>(endIn);
  if (start == -1) {
    size_t caret = SelectionOf(hwnd, length).end;
    Select(hwnd, caret, caret);
    return 0;
  }
  auto clamp = [length](INT at) { return at < 0 ? length : std::min(static_cast<size_t>(at), length); };
  Select(hwnd, clamp(start), clamp(end));
  return 0;
}

LRESULT SetText(HWND hwnd, LPARAM lParam) {
  LRESULT done = DefWindowProcW(hwnd, WM_SETTEXT, 0, lParam);
  Select(hwnd, 0, 0);
  NotifyParent(hwnd, EN_CHANGE);
  return done;
}

}  // namespace

LRESULT EditProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  LRESULT answer = 0;
  if (HandleControlFont(hwnd, message, wParam, &answer)) return answer;
  switch (message) {
    case WM_GETDLGCODE: return DLGC_WANTCHARS | DLGC_HASSETSEL | DLGC_WANTARROWS;
    case WM_SETTEXT: return SetText(hwnd, lParam);
    case WM_CHAR: Type(hwnd, static_cast<WCHAR>(wParam)); return 0;
    case WM_KEYDOWN: return KeyDown(hwnd, wParam);
    case WM_LBUTTONDOWN: SetFocus(hwnd); return 0;
    case EM_GETSEL: return GetSelection(hwnd, wParam, lParam);
    case EM_SETSEL: return SetSelection(hwnd, wParam, lParam);
    case EM_REPLACESEL: {
      std::u16string text = TextOf(hwnd);
      auto* replacement = reinterpret_cast<LPCWSTR>(lParam);
      ReplaceSelection(hwnd, replacement != nullptr ? replacement : u"", text, SelectionOf(hwnd, text.size()));
      return 0;
    }
    case EM_LIMITTEXT:
      SetWindowLongPtrW(hwnd, kLimitOffset, static_cast<LONG_PTR>(wParam == 0 ? kLargestLimit : wParam));
      return 0;
    case EM_GETLIMITTEXT: return static_cast<LRESULT>(LimitOf(hwnd));
    case WM_SETFOCUS: NotifyParent(hwnd, EN_SETFOCUS); return 0;
    case WM_KILLFOCUS: NotifyParent(hwnd, EN_KILLFOCUS); return 0;
    default: break;
  }
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

}  // namespace platform::win32::user32
