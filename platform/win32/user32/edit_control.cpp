#include "edit_control.h"

#include <algorithm>
#include <cwctype>
#include <memory>
#include <string>

#include "../gdi32/gdi_objects.h"
#include "../gdi32/text_output.h"
#include "../kernel32/global_memory.h"
#include "caret.h"
#include "clipboard.h"
#include "control_classes.h"
#include "control_painting.h"
#include "dialog.h"
#include "edit_layout.h"
#include "input_types.h"
#include "keyboard_input.h"
#include "mouse_input.h"
#include "window.h"
#include "window_dc.h"
#include "window_geometry.h"
#include "window_messages.h"

namespace platform::win32::user32 {
namespace {

// After the font: the control's EditState.
constexpr INT kStateOffset = kControlExtraBytes;
constexpr size_t kFirstLimit = 32767;
constexpr size_t kLargestLimit = 0x7FFFFFFE;
constexpr WCHAR kPasswordCircle = 0x25CF;
constexpr LONG kFontMargin = 1;

struct EditState {
  size_t anchor = 0;
  size_t caret = 0;
  size_t limit = kFirstLimit;
  bool modified = false;
  bool created = false;
  WCHAR passwordChar = 0;
  LONG leftMargin = kFontMargin;
  LONG rightMargin = kFontMargin;
  LONG scrollX = 0;       // pixels scrolled off the left
  size_t firstLine = 0;   // the first line shown (many lines)
  bool canUndo = false;
  std::u16string undoText;
  size_t undoCaret = 0;
  // The last layout and what it was made of.
  std::unique_ptr<EditLayout> layout;
  HFONT layoutFont = nullptr;
  LONG layoutWidth = -1;
  WCHAR layoutShown = 0;
};

struct Selection {
  size_t start = 0;
  size_t end = 0;
  bool Empty() const { return start == end; }
};

EditState& StateOf(HWND hwnd) { return *reinterpret_cast<EditState*>(GetWindowLongPtrW(hwnd, kStateOffset)); }
DWORD StyleOf(HWND hwnd) { return static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_STYLE)); }
bool IsMultiline(HWND hwnd) { return (StyleOf(hwnd) & ES_MULTILINE) != 0; }
bool IsReadOnly(HWND hwnd) { return (StyleOf(hwnd) & ES_READONLY) != 0; }

std::u16string TextOf(HWND hwnd) {
  auto length = static_cast<size_t>(DefWindowProcW(hwnd, WM_GETTEXTLENGTH, 0, 0));
  std::u16string text(length + 1, u'\0');
  auto copied = static_cast<size_t>(
      DefWindowProcW(hwnd, WM_GETTEXT, static_cast<WPARAM>(length + 1), reinterpret_cast<LPARAM>(text.data())));
  text.resize(copied);
  return text;
}

Selection SelectionOf(const EditState& state, size_t length) {
  size_t anchor = std::min(state.anchor, length);
  size_t caret = std::min(state.caret, length);
  return Selection{std::min(anchor, caret), std::max(anchor, caret)};
}

void Notify(HWND hwnd, WORD code) {
  if (StateOf(hwnd).created) NotifyParent(hwnd, code);
}

// ---- Geometry ----

// The formatting rectangle: the client area inside the margins.
RECT FormatRect(HWND hwnd) {
  const EditState& state = StateOf(hwnd);
  RECT client{};
  GetClientRect(hwnd, &client);
  client.left += state.leftMargin;
  client.right = std::max(client.left, client.right - state.rightMargin);
  return client;
}

bool Wraps(HWND hwnd) { return IsMultiline(hwnd) && (StyleOf(hwnd) & (ES_AUTOHSCROLL | WS_HSCROLL)) == 0; }

const EditLayout& LayoutOf(HWND hwnd, const std::u16string& text) {
  EditState& state = StateOf(hwnd);
  RECT format = FormatRect(hwnd);
  LONG width = Wraps(hwnd) ? std::max<LONG>(format.right - format.left, 1) : 0;
  HFONT font = ControlFont(hwnd);
  WCHAR shown = IsMultiline(hwnd) ? 0 : state.passwordChar;
  if (state.layout == nullptr || state.layout->Text() != text || state.layoutFont != font ||
      state.layoutWidth != width || state.layoutShown != shown) {
    state.layout = std::make_unique<EditLayout>(font, text, IsMultiline(hwnd), width, shown);
    state.layoutFont = font;
    state.layoutWidth = width;
    state.layoutShown = shown;
  }
  return *state.layout;
}

const EditLayout& LayoutOf(HWND hwnd) { return LayoutOf(hwnd, TextOf(hwnd)); }

LONG TextTop(HWND hwnd, const EditLayout& layout) {
  if (IsMultiline(hwnd)) return 0;
  RECT client{};
  GetClientRect(hwnd, &client);
  return std::max<LONG>(0, (client.bottom - client.top - layout.LineHeight()) / 2);
}

size_t VisibleLines(HWND hwnd, const EditLayout& layout) {
  RECT client{};
  GetClientRect(hwnd, &client);
  return std::max<size_t>(1, static_cast<size_t>((client.bottom - client.top) / layout.LineHeight()));
}

// Where line `line` starts horizontally in client coordinates, by the alignment.
LONG LineLeft(HWND hwnd, const EditLayout& layout, size_t line) {
  RECT format = FormatRect(hwnd);
  LONG room = format.right - format.left - layout.WidthOf(line);
  LONG shift = 0;
  if (room > 0 && (StyleOf(hwnd) & ES_RIGHT) != 0) shift = room;
  else if (room > 0 && (StyleOf(hwnd) & ES_CENTER) != 0) shift = room / 2;
  return format.left + shift - StateOf(hwnd).scrollX;
}

POINT PointOf(HWND hwnd, const EditLayout& layout, size_t index) {
  const EditState& state = StateOf(hwnd);
  size_t line = layout.LineOf(index);
  LONG y = TextTop(hwnd, layout) + (static_cast<LONG>(line) - static_cast<LONG>(state.firstLine)) * layout.LineHeight();
  return POINT{LineLeft(hwnd, layout, line) + layout.XIn(line, index), y};
}

size_t IndexAtPoint(HWND hwnd, const EditLayout& layout, POINT at) {
  const EditState& state = StateOf(hwnd);
  LONG row = (at.y - TextTop(hwnd, layout));
  LONG lineOffset = row < 0 ? -1 - (-row - 1) / layout.LineHeight() : row / layout.LineHeight();
  LONG line = static_cast<LONG>(state.firstLine) + lineOffset;
  line = std::clamp<LONG>(line, 0, static_cast<LONG>(layout.Lines().size()) - 1);
  auto l = static_cast<size_t>(line);
  return layout.IndexAt(l, at.x - LineLeft(hwnd, layout, l));
}

// Scrolls so that the caret shows.
void ScrollToCaret(HWND hwnd) {
  EditState& state = StateOf(hwnd);
  const EditLayout& layout = LayoutOf(hwnd);
  size_t line = layout.LineOf(state.caret);
  if (IsMultiline(hwnd)) {
    size_t visible = VisibleLines(hwnd, layout);
    if (line < state.firstLine) state.firstLine = line;
    else if (line >= state.firstLine + visible) state.firstLine = line + 1 - visible;
  }
  if (Wraps(hwnd)) {
    state.scrollX = 0;
    return;
  }
  RECT format = FormatRect(hwnd);
  LONG width = format.right - format.left;
  LONG x = layout.XIn(line, state.caret);
  // A jump of a third of the box, as typing at the right edge shows what comes before it.
  if (x < state.scrollX) state.scrollX = std::max<LONG>(0, x - width / 3);
  else if (x > state.scrollX + width - 1) state.scrollX = x - width + 1 + width / 3;
  state.scrollX = std::max<LONG>(0, std::min(state.scrollX, std::max<LONG>(0, layout.WidthOf(line) - width + 1)));
}

void PlaceCaret(HWND hwnd) {
  if (GetFocus() != hwnd) return;
  POINT at = PointOf(hwnd, LayoutOf(hwnd), StateOf(hwnd).caret);
  SetCaretPos(at.x, at.y);
}

void Refresh(HWND hwnd) {
  ScrollToCaret(hwnd);
  PlaceCaret(hwnd);
  RepaintControl(hwnd);
}

void Select(HWND hwnd, size_t anchor, size_t caret) {
  EditState& state = StateOf(hwnd);
  if (state.anchor == anchor && state.caret == caret) return;
  state.anchor = anchor;
  state.caret = caret;
  Refresh(hwnd);
}

// ---- Changing the text ----

void StoreText(HWND hwnd, const std::u16string& text) {
  DefWindowProcW(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
}

// Replaces the text, remembering the old one for undo, leaving the caret at `caret`; tells the
// parent.
void Change(HWND hwnd, const std::u16string& before, const std::u16string& after, size_t caret) {
  EditState& state = StateOf(hwnd);
  state.undoText = before;
  state.undoCaret = std::min(state.caret, before.size());
  state.canUndo = true;
  StoreText(hwnd, after);
  state.anchor = state.caret = caret;
  state.modified = true;
  Refresh(hwnd);
  Notify(hwnd, EN_UPDATE);
  Notify(hwnd, EN_CHANGE);
}

// Whether `candidate` still fits a box that does not scroll: a single line without
// ES_AUTOHSCROLL within its width, many lines without ES_AUTOVSCROLL within its height.
bool FitsTheBox(HWND hwnd, const std::u16string& candidate) {
  DWORD style = StyleOf(hwnd);
  RECT format = FormatRect(hwnd);
  if (!IsMultiline(hwnd)) {
    if ((style & ES_AUTOHSCROLL) != 0) return true;
    EditLayout layout(ControlFont(hwnd), candidate, false, 0, StateOf(hwnd).passwordChar);
    return layout.WidthOf(0) <= format.right - format.left;
  }
  if ((style & ES_AUTOVSCROLL) != 0) return true;
  EditLayout layout(ControlFont(hwnd), candidate, true, Wraps(hwnd) ? std::max<LONG>(format.right - format.left, 1) : 0, 0);
  return static_cast<LONG>(layout.Lines().size()) * layout.LineHeight() <= format.bottom - format.top;
}

// Puts `insert` in place of the selection, as much of it as the limit lets in (EN_MAXTEXT for
// what it cuts); `typed` also keeps to the box's size.
void ReplaceSelection(HWND hwnd, std::u16string insert, bool typed) {
  EditState& state = StateOf(hwnd);
  std::u16string text = TextOf(hwnd);
  Selection selection = SelectionOf(state, text.size());
  size_t kept = text.size() - (selection.end - selection.start);
  size_t room = state.limit > kept ? state.limit - kept : 0;
  if (insert.size() > room) {
    insert.resize(room);
    Notify(hwnd, EN_MAXTEXT);
    if (insert.empty() && selection.Empty()) return;
  }
  std::u16string changed = text.substr(0, selection.start) + insert + text.substr(selection.end);
  if (typed && !insert.empty() && !FitsTheBox(hwnd, changed)) {
    Notify(hwnd, EN_MAXTEXT);
    return;
  }
  if (changed == text) {
    Select(hwnd, selection.start + insert.size(), selection.start + insert.size());
    return;
  }
  Change(hwnd, text, changed, selection.start + insert.size());
}

void DeleteRange(HWND hwnd, size_t start, size_t end) {
  std::u16string text = TextOf(hwnd);
  end = std::min(end, text.size());
  if (start >= end) return;
  Change(hwnd, text, text.substr(0, start) + text.substr(end), start);
}

void Undo(HWND hwnd) {
  EditState& state = StateOf(hwnd);
  if (!state.canUndo) return;
  std::u16string text = TextOf(hwnd);
  std::u16string back = state.undoText;
  size_t caret = state.undoCaret;
  Change(hwnd, text, back, caret);  // and the undo undoes the undo, as Windows' single level does
}

bool IsLineBreak(char16_t ch) { return ch == u'\r' || ch == u'\n'; }

// The width of the break before `at` (CR LF counts as one step).
size_t StepBack(const std::u16string& text, size_t at) {
  if (at >= 2 && text[at - 2] == u'\r' && text[at - 1] == u'\n') return 2;
  return at > 0 ? 1 : 0;
}
size_t StepForward(const std::u16string& text, size_t at) {
  if (at + 1 < text.size() && text[at] == u'\r' && text[at + 1] == u'\n') return 2;
  return at < text.size() ? 1 : 0;
}

void Backspace(HWND hwnd) {
  std::u16string text = TextOf(hwnd);
  Selection selection = SelectionOf(StateOf(hwnd), text.size());
  if (!selection.Empty()) DeleteRange(hwnd, selection.start, selection.end);
  else DeleteRange(hwnd, selection.start - StepBack(text, selection.start), selection.start);
}

void DeleteForward(HWND hwnd) {
  if (IsReadOnly(hwnd)) return;
  std::u16string text = TextOf(hwnd);
  Selection selection = SelectionOf(StateOf(hwnd), text.size());
  if (!selection.Empty()) DeleteRange(hwnd, selection.start, selection.end);
  else DeleteRange(hwnd, selection.start, selection.start + StepForward(text, selection.start));
}

WCHAR Folded(HWND hwnd, WCHAR ch) {
  DWORD style = StyleOf(hwnd);
  if ((style & ES_UPPERCASE) != 0) return static_cast<WCHAR>(std::towupper(ch));
  if ((style & ES_LOWERCASE) != 0) return static_cast<WCHAR>(std::towlower(ch));
  return ch;
}

// ---- The clipboard keys ----

void Copy(HWND hwnd);
void Paste(HWND hwnd);

void Cut(HWND hwnd) {
  if (IsReadOnly(hwnd) || StateOf(hwnd).passwordChar != 0) return;
  Copy(hwnd);
  Selection selection = SelectionOf(StateOf(hwnd), TextOf(hwnd).size());
  DeleteRange(hwnd, selection.start, selection.end);
}

// ---- Keys ----

void SelectAll(HWND hwnd) { Select(hwnd, 0, TextOf(hwnd).size()); }

void Type(HWND hwnd, WCHAR ch) {
  switch (ch) {
    case 0x01: SelectAll(hwnd); return;   // Ctrl+A
    case 0x03: Copy(hwnd); return;        // Ctrl+C
    case 0x16: if (!IsReadOnly(hwnd)) Paste(hwnd); return;  // Ctrl+V
    case 0x18: Cut(hwnd); return;         // Ctrl+X
    case 0x1A: if (!IsReadOnly(hwnd)) Undo(hwnd); return;   // Ctrl+Z
    default: break;
  }
  if (IsReadOnly(hwnd)) return;
  if (ch == u'\b') {
    Backspace(hwnd);
    return;
  }
  if (IsMultiline(hwnd) && ch == u'\r') {
    ReplaceSelection(hwnd, u"\r\n", true);
    return;
  }
  if (ch < u' ' && !(IsMultiline(hwnd) && ch == u'\t')) return;
  if ((StyleOf(hwnd) & ES_NUMBER) != 0 && (ch < u'0' || ch > u'9')) return;
  ReplaceSelection(hwnd, std::u16string(1, Folded(hwnd, ch)), true);
}

bool IsWordCharacter(char16_t ch) { return ch != u' ' && ch != u'\t' && !IsLineBreak(ch); }

size_t WordLeft(const std::u16string& text, size_t at) {
  while (at > 0 && !IsWordCharacter(text[at - 1])) --at;
  while (at > 0 && IsWordCharacter(text[at - 1])) --at;
  return at;
}

size_t WordRight(const std::u16string& text, size_t at) {
  while (at < text.size() && IsWordCharacter(text[at])) ++at;
  while (at < text.size() && !IsWordCharacter(text[at])) ++at;
  return at;
}

size_t LineStep(const EditLayout& layout, size_t caret, LONG lines) {
  size_t line = layout.LineOf(caret);
  LONG x = layout.XIn(line, caret);
  LONG target = std::clamp<LONG>(static_cast<LONG>(line) + lines, 0, static_cast<LONG>(layout.Lines().size()) - 1);
  return layout.IndexAt(static_cast<size_t>(target), x);
}

// Where a movement key takes the caret; false for another key.
bool MovedCaret(HWND hwnd, WPARAM key, bool ctrl, size_t* caret, bool* collapses) {
  std::u16string text = TextOf(hwnd);
  const EditLayout& layout = LayoutOf(hwnd, text);
  const EditLine& line = layout.Lines()[layout.LineOf(*caret)];
  auto page = static_cast<LONG>(VisibleLines(hwnd, layout));
  *collapses = false;
  switch (key) {
    case VK_LEFT:
      *collapses = !ctrl;
      *caret = ctrl ? WordLeft(text, *caret) : *caret - StepBack(text, *caret);
      return true;
    case VK_RIGHT:
      *collapses = !ctrl;
      *caret = ctrl ? WordRight(text, *caret) : *caret + StepForward(text, *caret);
      return true;
    case VK_HOME: *caret = ctrl ? 0 : line.start; return true;
    case VK_END: *caret = ctrl ? text.size() : line.start + line.length; return true;
    case VK_UP:
    case VK_DOWN:
    case VK_PRIOR:
    case VK_NEXT:
      if (!IsMultiline(hwnd)) {
        // A single line: Up and Down move as Left and Right.
        if (key == VK_UP) *caret = *caret - StepBack(text, *caret);
        if (key == VK_DOWN) *caret = *caret + StepForward(text, *caret);
        return key == VK_UP || key == VK_DOWN;
      }
      *caret = LineStep(layout, *caret, key == VK_UP ? -1 : key == VK_DOWN ? 1 : key == VK_PRIOR ? -page : page);
      return true;
    default: return false;
  }
}

void MoveCaret(HWND hwnd, WPARAM key) {
  EditState& state = StateOf(hwnd);
  size_t length = TextOf(hwnd).size();
  Selection selection = SelectionOf(state, length);
  bool shift = GetKeyState(VK_SHIFT) < 0;
  bool ctrl = GetKeyState(VK_CONTROL) < 0;
  size_t caret = std::min(state.caret, length);
  bool collapses = false;
  if (!MovedCaret(hwnd, key, ctrl, &caret, &collapses)) return;
  if (shift) {
    Select(hwnd, std::min(state.anchor, length), caret);
    return;
  }
  // Left and Right with a selection only end it at its start or end.
  if (collapses && !selection.Empty()) caret = key == VK_LEFT ? selection.start : selection.end;
  Select(hwnd, caret, caret);
}

LRESULT KeyDown(HWND hwnd, WPARAM key) {
  bool shift = GetKeyState(VK_SHIFT) < 0;
  bool ctrl = GetKeyState(VK_CONTROL) < 0;
  if (key == VK_DELETE) {
    if (shift) Cut(hwnd);
    else DeleteForward(hwnd);
  } else if (key == VK_INSERT) {
    if (ctrl) Copy(hwnd);
    else if (shift && !IsReadOnly(hwnd)) Paste(hwnd);
  } else {
    MoveCaret(hwnd, key);
  }
  return 0;
}

// ---- Mouse ----

POINT PointOfLParam(LPARAM lParam) {
  return POINT{static_cast<SHORT>(LOWORD(lParam)), static_cast<SHORT>(HIWORD(lParam))};
}

LRESULT MouseDown(HWND hwnd, WPARAM keys, LPARAM lParam) {
  if (GetFocus() != hwnd) SetFocus(hwnd);
  EditState& state = StateOf(hwnd);
  size_t at = IndexAtPoint(hwnd, LayoutOf(hwnd), PointOfLParam(lParam));
  Select(hwnd, (keys & MK_SHIFT) != 0 ? state.anchor : at, at);
  SetCapture(hwnd);
  return 0;
}

LRESULT MouseMove(HWND hwnd, LPARAM lParam) {
  if (GetCapture() != hwnd) return 0;
  size_t at = IndexAtPoint(hwnd, LayoutOf(hwnd), PointOfLParam(lParam));
  Select(hwnd, StateOf(hwnd).anchor, at);
  return 0;
}

LRESULT DoubleClick(HWND hwnd, LPARAM lParam) {
  std::u16string text = TextOf(hwnd);
  size_t at = IndexAtPoint(hwnd, LayoutOf(hwnd, text), PointOfLParam(lParam));
  size_t start = at, end = at;
  while (start > 0 && IsWordCharacter(text[start - 1])) --start;
  while (end < text.size() && IsWordCharacter(text[end])) ++end;
  while (end < text.size() && text[end] == u' ') ++end;  // a word takes the spaces after it
  Select(hwnd, start, end);
  SetCapture(hwnd);
  return 0;
}

// ---- Drawing ----

bool ShowsSelection(HWND hwnd) { return GetFocus() == hwnd || (StyleOf(hwnd) & ES_NOHIDESEL) != 0; }

void PaintLine(HWND hwnd, HDC dc, const EditLayout& layout, size_t line, LONG y, Selection selection) {
  const EditLine& l = layout.Lines()[line];
  std::u16string shown = layout.ShownText(line);
  LONG left = LineLeft(hwnd, layout, line);
  TextOutW(dc, left, y, shown.c_str(), static_cast<INT>(shown.size()));
  size_t from = std::max(selection.start, l.start);
  size_t to = std::min(selection.end, l.start + l.length);
  bool breakSelected = l.breakLength > 0 && selection.start <= l.start + l.length && selection.end > l.start + l.length;
  if (from > to || (from == to && !breakSelected)) return;
  RECT marked{left + layout.XIn(line, from), y, left + layout.XIn(line, to), y + layout.LineHeight()};
  if (breakSelected) marked.right += layout.AverageWidth() / 2;  // the selected line break shows
  COLORREF text = SetTextColor(dc, GetSysColor(COLOR_HIGHLIGHTTEXT));
  COLORREF back = SetBkColor(dc, GetSysColor(COLOR_HIGHLIGHT));
  std::u16string part = shown.substr(from - l.start, to - from);
  ExtTextOutW(dc, marked.left, y, ETO_OPAQUE | ETO_CLIPPED, &marked, part.c_str(), static_cast<UINT>(part.size()),
              nullptr);
  SetTextColor(dc, text);
  SetBkColor(dc, back);
}

void PaintEdit(HWND hwnd, HDC dc, RECT client) {
  bool plain = IsReadOnly(hwnd) || !IsWindowEnabled(hwnd);
  HBRUSH background = ControlColors(hwnd, dc, plain ? WM_CTLCOLORSTATIC : WM_CTLCOLOREDIT);
  FillRect(dc, &client, background);
  if (!IsWindowEnabled(hwnd)) SetTextColor(dc, GetSysColor(COLOR_GRAYTEXT));
  SetBkMode(dc, TRANSPARENT);
  std::u16string text = TextOf(hwnd);
  const EditLayout& layout = LayoutOf(hwnd, text);
  RECT format = FormatRect(hwnd);
  IntersectClipRect(dc, format.left, client.top, format.right, client.bottom);
  const EditState& state = StateOf(hwnd);
  Selection selection = ShowsSelection(hwnd) ? SelectionOf(state, text.size()) : Selection{};
  LONG y = TextTop(hwnd, layout);
  for (size_t line = IsMultiline(hwnd) ? state.firstLine : 0; line < layout.Lines().size() && y < client.bottom;
       ++line, y += layout.LineHeight()) {
    PaintLine(hwnd, dc, layout, line, y, selection);
  }
}

void PaintBorder(HWND hwnd) {
  bool plain = IsReadOnly(hwnd) || !IsWindowEnabled(hwnd);
  HDC dc = GetWindowDC(hwnd);
  HBRUSH background = ControlColors(hwnd, dc, plain ? WM_CTLCOLORSTATIC : WM_CTLCOLOREDIT);
  ReleaseDC(hwnd, dc);
  PaintFieldBorder(hwnd, GetFocus() == hwnd, background);
}

// ---- Messages ----

LRESULT GetSelection(HWND hwnd, WPARAM startOut, LPARAM endOut) {
  Selection selection = SelectionOf(StateOf(hwnd), TextOf(hwnd).size());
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
    size_t caret = std::min(StateOf(hwnd).caret, length);
    Select(hwnd, caret, caret);
    return 0;
  }
  auto clamp = [length](INT at) { return at < 0 ? length : std::min(static_cast<size_t>(at), length); };
  Select(hwnd, clamp(start), clamp(end));
  return 0;
}

LRESULT SetText(HWND hwnd, LPARAM lParam) {
  LRESULT done = DefWindowProcW(hwnd, WM_SETTEXT, 0, lParam);
  EditState& state = StateOf(hwnd);
  state.anchor = state.caret = 0;
  state.firstLine = 0;
  state.scrollX = 0;
  state.modified = false;
  state.canUndo = false;
  Refresh(hwnd);
  Notify(hwnd, EN_UPDATE);
  if (!IsMultiline(hwnd)) Notify(hwnd, EN_CHANGE);
  return done;
}

// The line of `index` (-1: the line where the selection starts).
size_t LineFromChar(HWND hwnd, const EditLayout& layout, WPARAM index) {
  if (static_cast<INT>(index) < 0) return layout.LineOf(SelectionOf(StateOf(hwnd), layout.Text().size()).start);
  return layout.LineOf(std::min(static_cast<size_t>(index), layout.Text().size()));
}

LRESULT LineIndex(HWND hwnd, WPARAM line) {
  const EditLayout& layout = LayoutOf(hwnd);
  if (static_cast<INT>(line) < 0) return static_cast<LRESULT>(layout.Lines()[layout.LineOf(StateOf(hwnd).caret)].start);
  if (line >= layout.Lines().size()) return -1;
  return static_cast<LRESULT>(layout.Lines()[line].start);
}

LRESULT LineLength(HWND hwnd, WPARAM index) {
  const EditLayout& layout = LayoutOf(hwnd);
  if (static_cast<INT>(index) >= 0) {
    return static_cast<LRESULT>(layout.Lines()[LineFromChar(hwnd, layout, index)].length);
  }
  // The characters of the selection's lines that are not selected.
  Selection selection = SelectionOf(StateOf(hwnd), layout.Text().size());
  const EditLine& first = layout.Lines()[layout.LineOf(selection.start)];
  const EditLine& last = layout.Lines()[layout.LineOf(selection.end)];
  size_t before = selection.start - first.start;
  size_t after = last.start + last.length > selection.end ? last.start + last.length - selection.end : 0;
  return static_cast<LRESULT>(before + after);
}

LRESULT GetLine(HWND hwnd, WPARAM line, LPARAM buffer) {
  if (buffer == 0) return 0;
  auto* out = reinterpret_cast<WCHAR*>(buffer);
  size_t room = *reinterpret_cast<const WORD*>(out);
  const EditLayout& layout = LayoutOf(hwnd);
  if (IsMultiline(hwnd) && line >= layout.Lines().size()) return 0;
  const EditLine& l = layout.Lines()[IsMultiline(hwnd) ? line : 0];
  size_t count = std::min(room, IsMultiline(hwnd) ? l.length : layout.Text().size());
  std::copy_n(layout.Text().begin() + static_cast<std::ptrdiff_t>(l.start), count, out);
  return static_cast<LRESULT>(count);
}

LRESULT ScrollLines(HWND hwnd, LONG lines) {
  if (!IsMultiline(hwnd)) return 0;
  EditState& state = StateOf(hwnd);
  const EditLayout& layout = LayoutOf(hwnd);
  LONG last = static_cast<LONG>(layout.Lines().size()) - 1;
  LONG first = std::clamp<LONG>(static_cast<LONG>(state.firstLine) + lines, 0, std::max<LONG>(last, 0));
  LONG moved = first - static_cast<LONG>(state.firstLine);
  state.firstLine = static_cast<size_t>(first);
  PlaceCaret(hwnd);
  RepaintControl(hwnd);
  return moved;
}

LRESULT Scroll(HWND hwnd, WPARAM how) {
  if (!IsMultiline(hwnd)) return FALSE;
  auto page = static_cast<LONG>(VisibleLines(hwnd, LayoutOf(hwnd)));
  LONG lines = how == SB_LINEUP ? -1 : how == SB_LINEDOWN ? 1 : how == SB_PAGEUP ? -page : how == SB_PAGEDOWN ? page : 0;
  if (lines == 0 && how > SB_PAGEDOWN) return FALSE;
  LONG moved = ScrollLines(hwnd, lines);
  return MAKELONG(static_cast<WORD>(static_cast<SHORT>(moved)), TRUE);
}

LRESULT LineScroll(HWND hwnd, WPARAM characters, LPARAM lines) {
  if (!IsMultiline(hwnd)) return FALSE;
  EditState& state = StateOf(hwnd);
  if (!Wraps(hwnd)) {
    state.scrollX = std::max<LONG>(0, state.scrollX + static_cast<INT>(characters) * LayoutOf(hwnd).AverageWidth());
  }
  ScrollLines(hwnd, static_cast<LONG>(lines));
  return TRUE;
}

LRESULT SetMargins(HWND hwnd, WPARAM which, LPARAM margins) {
  EditState& state = StateOf(hwnd);
  auto pick = [](WORD given) { return given == EC_USEFONTINFO ? kFontMargin : static_cast<LONG>(given); };
  if ((which & EC_LEFTMARGIN) != 0) state.leftMargin = pick(LOWORD(margins));
  if ((which & EC_RIGHTMARGIN) != 0) state.rightMargin = pick(HIWORD(margins));
  Refresh(hwnd);
  return 0;
}

LRESULT SetPasswordChar(HWND hwnd, WPARAM ch) {
  if (IsMultiline(hwnd)) return 0;
  StateOf(hwnd).passwordChar = static_cast<WCHAR>(ch);
  DWORD style = StyleOf(hwnd);
  DWORD changed = ch != 0 ? style | ES_PASSWORD : style & ~ES_PASSWORD;
  if (changed != style) SetWindowLongPtrW(hwnd, GWL_STYLE, static_cast<LONG_PTR>(changed));
  Refresh(hwnd);
  return 0;
}

LRESULT SetReadOnly(HWND hwnd, WPARAM readOnly) {
  DWORD style = StyleOf(hwnd);
  DWORD changed = readOnly != 0 ? style | ES_READONLY : style & ~ES_READONLY;
  if (changed != style) SetWindowLongPtrW(hwnd, GWL_STYLE, static_cast<LONG_PTR>(changed));
  RepaintControl(hwnd);
  return TRUE;
}

LRESULT PositionOfChar(HWND hwnd, WPARAM index) {
  std::u16string text = TextOf(hwnd);
  const EditLayout& layout = LayoutOf(hwnd, text);
  if (index > text.size()) return -1;
  POINT at = PointOf(hwnd, layout, index);
  return MAKELONG(static_cast<WORD>(static_cast<SHORT>(at.x)), static_cast<WORD>(static_cast<SHORT>(at.y)));
}

LRESULT CharOfPosition(HWND hwnd, LPARAM lParam) {
  const EditLayout& layout = LayoutOf(hwnd);
  size_t index = IndexAtPoint(hwnd, layout, PointOfLParam(lParam));
  return MAKELONG(static_cast<WORD>(index), static_cast<WORD>(layout.LineOf(index)));
}

LRESULT DialogCode(HWND hwnd, LPARAM lParam) {
  LRESULT code = DLGC_WANTCHARS | DLGC_HASSETSEL | DLGC_WANTARROWS;
  const auto* msg = reinterpret_cast<const MSG*>(lParam);
  if (msg != nullptr && IsMultiline(hwnd) && (StyleOf(hwnd) & ES_WANTRETURN) != 0 && msg->message == WM_KEYDOWN &&
      msg->wParam == VK_RETURN) {
    code |= DLGC_WANTMESSAGE;
  }
  return code;
}

void FocusChanged(HWND hwnd, bool gained) {
  if (gained) {
    CreateCaret(hwnd, nullptr, 1, LayoutOf(hwnd).LineHeight());
    PlaceCaret(hwnd);
    ShowCaret(hwnd);
  } else {
    DestroyCaret();
  }
  RepaintControl(hwnd);
  Notify(hwnd, gained ? EN_SETFOCUS : EN_KILLFOCUS);
}

LRESULT CALLBACK Create(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* state = new EditState;
  DWORD style = StyleOf(hwnd);
  if ((style & ES_PASSWORD) != 0 && (style & ES_MULTILINE) == 0) state->passwordChar = kPasswordCircle;
  SetWindowLongPtrW(hwnd, kStateOffset, reinterpret_cast<LONG_PTR>(state));
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

void Destroy(HWND hwnd) {
  delete &StateOf(hwnd);
  SetWindowLongPtrW(hwnd, kStateOffset, 0);
}

LRESULT CALLBACK EditMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  EditState& state = StateOf(hwnd);
  switch (message) {
    case EM_GETSEL: return GetSelection(hwnd, wParam, lParam);
    case EM_SETSEL: return SetSelection(hwnd, wParam, lParam);
    case EM_REPLACESEL: {
      auto* replacement = reinterpret_cast<LPCWSTR>(lParam);
      ReplaceSelection(hwnd, replacement != nullptr ? replacement : u"", false);
      return 0;
    }
    case EM_LIMITTEXT: state.limit = wParam == 0 ? kLargestLimit : static_cast<size_t>(wParam); return 0;
    case EM_GETLIMITTEXT: return static_cast<LRESULT>(state.limit);
    case EM_GETMODIFY: return state.modified ? TRUE : FALSE;
    case EM_SETMODIFY: state.modified = wParam != 0; return 0;
    case EM_CANUNDO: return state.canUndo ? TRUE : FALSE;
    case EM_UNDO: Undo(hwnd); return state.canUndo ? TRUE : FALSE;
    case EM_EMPTYUNDOBUFFER: state.canUndo = false; state.undoText.clear(); return 0;
    case EM_GETLINECOUNT: return static_cast<LRESULT>(LayoutOf(hwnd).Lines().size());
    case EM_LINEINDEX: return LineIndex(hwnd, wParam);
    case EM_LINELENGTH: return LineLength(hwnd, wParam);
    case EM_LINEFROMCHAR: return static_cast<LRESULT>(LineFromChar(hwnd, LayoutOf(hwnd), wParam));
    case EM_GETLINE: return GetLine(hwnd, wParam, lParam);
    case EM_GETFIRSTVISIBLELINE:
      if (IsMultiline(hwnd)) return static_cast<LRESULT>(state.firstLine);
      return static_cast<LRESULT>(LayoutOf(hwnd).IndexAt(0, state.scrollX));
    case EM_SCROLLCARET: Refresh(hwnd); return TRUE;
    case EM_LINESCROLL: return LineScroll(hwnd, wParam, lParam);
    case EM_SCROLL: return Scroll(hwnd, wParam);
    case EM_GETRECT: {
      if (lParam != 0) *reinterpret_cast<RECT*>(lParam) = FormatRect(hwnd);
      return 0;
    }
    case EM_SETMARGINS: return SetMargins(hwnd, wParam, lParam);
    case EM_GETMARGINS: return MAKELONG(state.leftMargin, state.rightMargin);
    case EM_SETPASSWORDCHAR: return SetPasswordChar(hwnd, wParam);
    case EM_GETPASSWORDCHAR: return state.passwordChar;
    case EM_SETREADONLY: return SetReadOnly(hwnd, wParam);
    case EM_POSFROMCHAR: return PositionOfChar(hwnd, wParam);
    case EM_CHARFROMPOS: return CharOfPosition(hwnd, lParam);
    default: return -2;
  }
}

bool IsEditMessage(UINT message) { return message >= EM_GETSEL && message <= EM_CHARFROMPOS; }

}  // namespace

LRESULT CALLBACK EditProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) return Create(hwnd, message, wParam, lParam);
  if (GetWindowLongPtrW(hwnd, kStateOffset) == 0) return DefWindowProcW(hwnd, message, wParam, lParam);
  if (message == WM_NCDESTROY) {
    Destroy(hwnd);
    return DefWindowProcW(hwnd, message, wParam, lParam);
  }
  LRESULT answer = 0;
  if (HandleControlFont(hwnd, message, wParam, lParam, &answer)) return answer;
  if (PaintControlMessage(hwnd, message, wParam, PaintEdit)) return 0;
  if (IsEditMessage(message)) {
    LRESULT handled = EditMessage(hwnd, message, wParam, lParam);
    if (handled != -2) return handled;
  }
  switch (message) {
    case WM_CREATE: StateOf(hwnd).created = true; return 0;
    case WM_GETDLGCODE: return DialogCode(hwnd, lParam);
    case WM_SETTEXT: return SetText(hwnd, lParam);
    case WM_CHAR: Type(hwnd, static_cast<WCHAR>(wParam)); return 0;
    case WM_KEYDOWN: return KeyDown(hwnd, wParam);
    case WM_LBUTTONDOWN: return MouseDown(hwnd, wParam, lParam);
    case WM_LBUTTONDBLCLK: return DoubleClick(hwnd, lParam);
    case WM_MOUSEMOVE: return MouseMove(hwnd, lParam);
    case WM_LBUTTONUP:
      if (GetCapture() == hwnd) ReleaseCapture();
      return 0;
    case WM_ERASEBKGND: return 1;  // WM_PAINT paints all of it
    case WM_NCPAINT:
      DefWindowProcW(hwnd, message, wParam, lParam);
      PaintBorder(hwnd);
      return 0;
    case WM_SIZE: Refresh(hwnd); return 0;
    case WM_MOUSEWHEEL:
      // Three lines a notch, as the system's wheel setting has it at first.
      if (IsMultiline(hwnd)) ScrollLines(hwnd, -3 * static_cast<SHORT>(HIWORD(wParam)) / WHEEL_DELTA);
      return 0;
    case WM_ENABLE: RepaintControl(hwnd); return 0;
    case WM_SETFOCUS: FocusChanged(hwnd, true); return 0;
    case WM_KILLFOCUS: FocusChanged(hwnd, false); return 0;
    case WM_CUT: Cut(hwnd); return 0;
    case WM_COPY: Copy(hwnd); return 0;
    case WM_PASTE: if (!IsReadOnly(hwnd)) Paste(hwnd); return 0;
    case WM_CLEAR: {
      if (IsReadOnly(hwnd)) return 0;
      Selection selection = SelectionOf(StateOf(hwnd), TextOf(hwnd).size());
      DeleteRange(hwnd, selection.start, selection.end);
      return 0;
    }
    case WM_UNDO: Undo(hwnd); return TRUE;
    default: break;
  }
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

namespace {

void Copy(HWND hwnd) {
  if (StateOf(hwnd).passwordChar != 0) return;
  std::u16string text = TextOf(hwnd);
  Selection selection = SelectionOf(StateOf(hwnd), text.size());
  if (selection.Empty() || !OpenClipboard(hwnd)) return;
  std::u16string part = text.substr(selection.start, selection.end - selection.start);
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, (part.size() + 1) * sizeof(WCHAR));
  if (block != nullptr) {
    auto* out = static_cast<WCHAR*>(GlobalLock(block));
    std::copy(part.begin(), part.end(), out);
    out[part.size()] = 0;
    GlobalUnlock(block);
    EmptyClipboard();
    if (SetClipboardData(CF_UNICODETEXT, block) == nullptr) GlobalFree(block);
  }
  CloseClipboard();
}

// The clipboard's text, read no further than its block.
std::u16string ClipboardText(HWND hwnd) {
  std::u16string text;
  if (!OpenClipboard(hwnd)) return text;
  HANDLE block = GetClipboardData(CF_UNICODETEXT);
  const auto* in = block != nullptr ? static_cast<const WCHAR*>(GlobalLock(block)) : nullptr;
  if (in != nullptr) {
    size_t units = GlobalSize(block) / sizeof(WCHAR);
    text.assign(in, std::find(in, in + units, u'\0'));
    GlobalUnlock(block);
  }
  CloseClipboard();
  return text;
}

void Paste(HWND hwnd) {
  std::u16string text = ClipboardText(hwnd);
  if (!IsMultiline(hwnd)) text = text.substr(0, text.find_first_of(u"\r\n"));
  if (!text.empty()) ReplaceSelection(hwnd, text, false);
}

}  // namespace

}  // namespace platform::win32::user32
