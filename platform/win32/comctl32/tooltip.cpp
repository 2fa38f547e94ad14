#include "tooltip.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "../../base/platform_clock.h"
#include "../../base/resource_ids.h"
#include "../gdi32/device_context.h"
#include "../gdi32/gdi_objects.h"
#include "../gdi32/stock_objects.h"
#include "../gdi32/text_output.h"
#include "../user32/cursors.h"
#include "../user32/dialog.h"
#include "../user32/draw_text.h"
#include "../user32/input_types.h"
#include "../user32/mouse_input.h"
#include "../user32/painting.h"
#include "../user32/resource_loaders.h"
#include "../user32/system_colors.h"
#include "../user32/system_metrics.h"
#include "../user32/timer.h"
#include "../user32/window.h"
#include "../user32/window_activation.h"
#include "../user32/window_class.h"
#include "../user32/window_dc.h"
#include "../user32/window_geometry.h"
#include "../user32/window_messages.h"
#include "../user32/window_position.h"

namespace platform::win32::comctl32 {
namespace {

constexpr UINT_PTR kShowTimer = 1;   // the initial or the reshow delay
constexpr UINT_PTR kPopTimer = 2;    // the automatic pop delay
constexpr UINT_PTR kWatchTimer = 3;  // looks at the cursor while a tip is pending, shown or dismissed
constexpr UINT kWatchMs = 100;
// The buffer size TTM_GETTOOLINFOW and TTM_ENUMTOOLSW assume for lpszText, with the terminator.
constexpr size_t kInfoTextCapacity = 80;
constexpr INT kResourceTextCapacity = 1024;
// How far below the pointer's hot spot the tip goes: below the arrow.
constexpr LONG kBelowPointer = 20;
constexpr LONG kBelowTool = 2;
// Inside the one-pixel frame, around the text.
constexpr LONG kPaddingX = 5;
constexpr LONG kPaddingY = 3;

struct ToolKey {
  HWND hwnd = nullptr;
  UINT_PTR id = 0;
  bool operator==(const ToolKey& other) const { return hwnd == other.hwnd && id == other.id; }
};

struct Tool {
  ToolKey key;
  UINT flags = 0;
  RECT rect{};
  HINSTANCE instance = nullptr;
  bool callback = false;
  UINT resource = 0;  // a string resource's id, 0 for text
  std::u16string text;
  LPARAM lParam = 0;
};

struct Tooltip {
  std::vector<Tool> tools;
  bool active = true;
  UINT initialMs = 0, popMs = 0, reshowMs = 0;
  INT maxWidth = -1;
  HFONT font = nullptr;
  std::optional<COLORREF> backColor, textColor;
  std::optional<ToolKey> current;     // the tool under the pointer: its tip pending or shown
  std::optional<ToolKey> dismissed;   // hidden by a click, TTM_POP or the pop delay until the pointer leaves it
  std::optional<ToolKey> shown;       // the tool whose tip is on the screen
  std::optional<ToolKey> tracked;     // the TTF_TRACK tool TTM_TRACKACTIVATE turned on
  std::optional<ToolKey> lastSeen;    // the last tool a mouse message found
  POINT trackAt{};
  std::u16string shownText;
  ULONGLONG hiddenAtMs = 0;
  bool everHidden = false;
};

Tooltip* TipOf(HWND hwnd) { return reinterpret_cast<Tooltip*>(GetWindowLongPtrW(hwnd, 0)); }
DWORD StyleOf(HWND hwnd) { return static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_STYLE)); }
ULONGLONG NowMs() { return platform::PlatformClock::MonotonicMilliseconds(); }
bool Inside(const RECT& r, POINT p) { return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom; }

// ---- the tool windows a TTF_SUBCLASS tool watches: their mouse messages are relayed ----

struct Subclass {
  WNDPROC previous = nullptr;
  std::vector<HWND> tooltips;
};
std::mutex subclassLock;
std::map<HWND, Subclass>& Subclassed() {
  static std::map<HWND, Subclass> windows;
  return windows;
}

bool IsClientMouseMessage(UINT message) { return message >= WM_MOUSEMOVE && message <= WM_MBUTTONDBLCLK; }

LRESULT CALLBACK RelayingProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  WNDPROC previous = nullptr;
  std::vector<HWND> tooltips;
  {
    std::lock_guard<std::mutex> hold(subclassLock);
    auto found = Subclassed().find(hwnd);
    if (found == Subclassed().end()) return DefWindowProcW(hwnd, message, wParam, lParam);
    previous = found->second.previous;
    tooltips = found->second.tooltips;
    if (message == WM_NCDESTROY) {
      SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(previous));
      Subclassed().erase(found);
    }
  }
  if (IsClientMouseMessage(message)) {
    MSG relayed{};
    relayed.hwnd = hwnd;
    relayed.message = message;
    relayed.wParam = wParam;
    relayed.lParam = lParam;
    for (HWND tooltip : tooltips) SendMessageW(tooltip, TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(&relayed));
  }
  return CallWindowProcW(previous, hwnd, message, wParam, lParam);
}

void WatchWindow(HWND window, HWND tooltip) {
  if (window == nullptr || !IsWindow(window)) return;
  std::lock_guard<std::mutex> hold(subclassLock);
  auto found = Subclassed().find(window);
  if (found == Subclassed().end()) {
    Subclass record;
    record.previous = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&RelayingProcedure)));
    found = Subclassed().emplace(window, record).first;
  }
  std::vector<HWND>& tooltips = found->second.tooltips;
  if (std::find(tooltips.begin(), tooltips.end(), tooltip) == tooltips.end()) tooltips.push_back(tooltip);
}

// Stops relaying to `tooltip`; the window gets its own procedure back once nobody watches it and
// nobody has subclassed it after us.
void UnwatchWindow(HWND window, HWND tooltip) {
  std::lock_guard<std::mutex> hold(subclassLock);
  auto found = Subclassed().find(window);
  if (found == Subclassed().end()) return;
  std::vector<HWND>& tooltips = found->second.tooltips;
  tooltips.erase(std::remove(tooltips.begin(), tooltips.end(), tooltip), tooltips.end());
  auto ours = reinterpret_cast<LONG_PTR>(&RelayingProcedure);
  if (tooltips.empty() && GetWindowLongPtrW(window, GWLP_WNDPROC) == ours) {
    SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(found->second.previous));
    Subclassed().erase(found);
  }
}

HWND WatchedWindowOf(const Tool& tool) {
  return (tool.flags & TTF_IDISHWND) != 0 ? reinterpret_cast<HWND>(tool.key.id) : tool.key.hwnd;
}

bool OthersWatch(const Tooltip& tip, const Tool& leaving) {
  for (const Tool& tool : tip.tools) {
    if (!(tool.key == leaving.key) && (tool.flags & TTF_SUBCLASS) != 0 && WatchedWindowOf(tool) == WatchedWindowOf(leaving)) {
      return true;
    }
  }
  return false;
}

// ---- tools ----

ToolKey KeyOf(const TTTOOLINFOW& info) { return ToolKey{info.hwnd, info.uId}; }

Tool* Find(Tooltip* tip, const std::optional<ToolKey>& key) {
  if (!key) return nullptr;
  for (Tool& tool : tip->tools) {
    if (tool.key == *key) return &tool;
  }
  return nullptr;
}

bool Readable(const TTTOOLINFOW* info) { return info != nullptr && info->cbSize >= TTTOOLINFOW_V1_SIZE; }

void TakeText(Tool* tool, HINSTANCE instance, LPWSTR text) {
  tool->instance = instance;
  tool->callback = text == LPSTR_TEXTCALLBACKW;
  tool->resource = 0;
  tool->text.clear();
  if (tool->callback || text == nullptr) return;
  if (IS_INTRESOURCE(text)) {
    tool->resource = static_cast<UINT>(reinterpret_cast<ULONG_PTR>(text));
  } else {
    tool->text = text;
  }
}

void TakeInfo(Tool* tool, const TTTOOLINFOW& info) {
  tool->key = KeyOf(info);
  tool->flags = info.uFlags;
  tool->rect = info.rect;
  TakeText(tool, info.hinst, info.lpszText);
  if (info.cbSize >= TTTOOLINFOW_V2_SIZE) tool->lParam = info.lParam;
}

std::u16string ResourceText(HINSTANCE instance, UINT id) {
  std::u16string text(static_cast<size_t>(kResourceTextCapacity), u'\0');
  INT length = LoadStringW(instance, id, text.data(), kResourceTextCapacity);
  text.resize(static_cast<size_t>(std::max(length, 0)));
  return text;
}

void CopyBounded(const std::u16string& text, WCHAR* buffer, size_t capacity) {
  if (buffer == nullptr || capacity == 0) return;
  size_t count = std::min(text.size(), capacity - 1);
  std::copy(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(count), buffer);
  buffer[count] = 0;
}

void FillInfo(const Tool& tool, TTTOOLINFOW* info) {
  info->uFlags = tool.flags;
  info->hwnd = tool.key.hwnd;
  info->uId = tool.key.id;
  info->rect = tool.rect;
  info->hinst = tool.instance;
  if (info->cbSize >= TTTOOLINFOW_V2_SIZE) info->lParam = tool.lParam;
  if (tool.callback) {
    info->lpszText = LPSTR_TEXTCALLBACKW;
  } else if (tool.resource != 0) {
    info->lpszText = MAKEINTRESOURCEW(tool.resource);
  } else if (info->lpszText != nullptr && info->lpszText != LPSTR_TEXTCALLBACKW && !IS_INTRESOURCE(info->lpszText)) {
    CopyBounded(tool.text, info->lpszText, kInfoTextCapacity);
  }
}

// ---- what the pointer is over ----

std::optional<ToolKey> ToolAt(const Tooltip& tip, HWND window, POINT client) {
  for (const Tool& tool : tip.tools) {
    if ((tool.flags & TTF_TRACK) != 0) continue;
    bool wholeWindow = (tool.flags & TTF_IDISHWND) != 0;
    if (wholeWindow ? reinterpret_cast<HWND>(tool.key.id) == window : tool.key.hwnd == window && Inside(tool.rect, client)) {
      return tool.key;
    }
  }
  return std::nullopt;
}

std::optional<ToolKey> ToolUnderCursor(HWND self, const Tooltip& tip) {
  POINT cursor{};
  if (!GetCursorPos(&cursor)) return std::nullopt;
  HWND under = WindowFromPoint(cursor);
  if (under == nullptr || under == self) return std::nullopt;
  ScreenToClient(under, &cursor);
  return ToolAt(tip, under, cursor);
}

// Without TTS_ALWAYSTIP a tip shows only while the tool's top-level window is active.
bool MayShow(HWND self, const ToolKey& key) {
  if ((StyleOf(self) & TTS_ALWAYSTIP) != 0) return true;
  HWND active = GetActiveWindow();
  return active != nullptr && key.hwnd != nullptr && GetAncestor(key.hwnd, GA_ROOT) == active;
}

// ---- the tip ----

LRESULT Notify(HWND self, const ToolKey& key, UINT code, NMHDR* header) {
  header->hwndFrom = self;
  header->idFrom = key.id;
  header->code = code;
  if (key.hwnd == nullptr || !IsWindow(key.hwnd)) return 0;
  return SendMessageW(key.hwnd, WM_NOTIFY, key.id, reinterpret_cast<LPARAM>(header));
}

std::u16string AnswerOf(const NMTTDISPINFOW& info) {
  if (info.lpszText == nullptr || info.lpszText == LPSTR_TEXTCALLBACKW) return std::u16string();
  if (IS_INTRESOURCE(info.lpszText)) {
    return ResourceText(info.hinst, static_cast<UINT>(reinterpret_cast<ULONG_PTR>(info.lpszText)));
  }
  if (info.lpszText == info.szText) {
    const WCHAR* end = std::find(info.szText, info.szText + std::size(info.szText), u'\0');
    return std::u16string(info.szText, end);
  }
  return std::u16string(info.lpszText);
}

// The tool's text now: asked of its window for LPSTR_TEXTCALLBACKW.
std::u16string TextOf(HWND self, Tooltip* tip, const ToolKey& key) {
  Tool* tool = Find(tip, key);
  if (tool == nullptr) return std::u16string();
  if (!tool->callback) return tool->resource != 0 ? ResourceText(tool->instance, tool->resource) : tool->text;
  NMTTDISPINFOW info{};
  info.lpszText = info.szText;
  info.hinst = tool->instance;
  info.uFlags = tool->flags;
  info.lParam = tool->lParam;
  Notify(self, key, TTN_GETDISPINFOW, &info.hdr);
  std::u16string text = AnswerOf(info);
  tool = Find(tip, key);  // the answer may have changed the tools
  if (tool != nullptr && (info.uFlags & TTF_DI_SETITEM) != 0) {
    tool->callback = false;
    tool->resource = 0;
    tool->text = text;
  }
  return text;
}

HFONT FontOf(const Tooltip& tip) {
  return tip.font != nullptr ? tip.font : static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
}

// Without TTS_NOPREFIX ampersands are stripped, not underlined, and the text ends at a tab.
UINT TextFormat(HWND self, const Tooltip& tip) {
  UINT format = DT_EXPANDTABS | (tip.maxWidth >= 0 ? DT_WORDBREAK : DT_SINGLELINE);
  format |= (StyleOf(self) & TTS_NOPREFIX) != 0 ? DT_NOPREFIX : DT_HIDEPREFIX;
  return format;
}

std::u16string ShownForm(HWND self, std::u16string text) {
  if ((StyleOf(self) & TTS_NOPREFIX) == 0) text = text.substr(0, text.find(u'\t'));
  return text;
}

SIZE TipSize(HWND self, const Tooltip& tip, const std::u16string& text) {
  HDC dc = GetDC(self);
  HGDIOBJ previous = SelectObject(dc, FontOf(tip));
  RECT box{0, 0, tip.maxWidth >= 0 ? tip.maxWidth : 0x7FFF, 0};
  DrawTextW(dc, text.c_str(), static_cast<INT>(text.size()), &box, TextFormat(self, tip) | DT_CALCRECT);
  SelectObject(dc, previous);
  ReleaseDC(self, dc);
  return SIZE{box.right - box.left + 2 * (kPaddingX + 1), box.bottom - box.top + 2 * (kPaddingY + 1)};
}

RECT ToolOnScreen(const Tool& tool) {
  RECT r{};
  if ((tool.flags & TTF_IDISHWND) != 0) {
    GetWindowRect(reinterpret_cast<HWND>(tool.key.id), &r);
    return r;
  }
  r = tool.rect;
  MapWindowPoints(tool.key.hwnd, nullptr, reinterpret_cast<POINT*>(&r), 2);
  return r;
}

// Keeps a tip of `size` at `at` on the screen; one that would pass the bottom goes above `above`.
POINT KeptOnScreen(POINT at, SIZE size, LONG above) {
  LONG width = GetSystemMetrics(SM_CXSCREEN), height = GetSystemMetrics(SM_CYSCREEN);
  if (at.x + size.cx > width) at.x = width - size.cx;
  if (at.y + size.cy > height) at.y = above - size.cy;
  at.x = std::max<LONG>(at.x, 0);
  at.y = std::max<LONG>(at.y, 0);
  return at;
}

POINT PlaceFor(const Tooltip& tip, const Tool& tool, SIZE size) {
  if ((tool.flags & TTF_TRACK) != 0) {
    if ((tool.flags & TTF_ABSOLUTE) != 0) return tip.trackAt;
    return KeptOnScreen(tip.trackAt, size, tip.trackAt.y);
  }
  if ((tool.flags & TTF_CENTERTIP) != 0) {
    RECT r = ToolOnScreen(tool);
    return KeptOnScreen(POINT{(r.left + r.right) / 2 - size.cx / 2, r.bottom + kBelowTool}, size, r.top - kBelowTool);
  }
  POINT cursor{};
  GetCursorPos(&cursor);
  return KeptOnScreen(POINT{cursor.x, cursor.y + kBelowPointer}, size, cursor.y);
}

void Hide(HWND self, Tooltip* tip) {
  KillTimer(self, kPopTimer);
  if (!tip->shown) return;
  ToolKey was = *tip->shown;
  tip->shown.reset();
  SetWindowPos(self, nullptr, 0, 0, 0, 0, SWP_HIDEWINDOW | SWP_NOACTIVATE | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER);
  tip->hiddenAtMs = NowMs();
  tip->everHidden = true;
  NMHDR header{};
  Notify(self, was, TTN_POP, &header);
}

void Show(HWND self, Tooltip* tip, const ToolKey& key) {
  std::u16string text = ShownForm(self, TextOf(self, tip, key));
  if (text.empty() || Find(tip, key) == nullptr) return;
  tip->shownText = text;
  SIZE size = TipSize(self, *tip, text);
  SetWindowPos(self, nullptr, 0, 0, size.cx, size.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  NMHDR header{};
  bool placedByOwner = Notify(self, key, TTN_SHOW, &header) != 0;
  Tool* tool = Find(tip, key);
  if (tool == nullptr) return;
  POINT at = PlaceFor(*tip, *tool, size);
  UINT flags = SWP_NOACTIVATE | SWP_SHOWWINDOW | (placedByOwner ? SWP_NOMOVE : 0);
  SetWindowPos(self, HWND_TOPMOST, at.x, at.y, size.cx, size.cy, flags);
  tip->shown = key;
  InvalidateRect(self, nullptr, TRUE);
  if ((tool->flags & TTF_TRACK) == 0) SetTimer(self, kPopTimer, tip->popMs, nullptr);
}

// Redraws the shown tip with its tool's text as it is now.
void Refresh(HWND self, Tooltip* tip) {
  if (!tip->shown) return;
  ToolKey key = *tip->shown;
  std::u16string text = ShownForm(self, TextOf(self, tip, key));
  if (text.empty()) {
    Hide(self, tip);
    return;
  }
  tip->shownText = text;
  SIZE size = TipSize(self, *tip, text);
  SetWindowPos(self, nullptr, 0, 0, size.cx, size.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  InvalidateRect(self, nullptr, TRUE);
}

void UpdateWatch(HWND self, const Tooltip& tip) {
  if (tip.current || tip.dismissed) {
    SetTimer(self, kWatchTimer, kWatchMs, nullptr);
  } else {
    KillTimer(self, kWatchTimer);
  }
}

// The pointer is now over `over` (or no tool): the tip of the tool it left goes, and the new
// tool's tip is due after the initial delay, or the reshow delay just after another tip.
void PointerOver(HWND self, Tooltip* tip, std::optional<ToolKey> over) {
  if (!tip->active) return;
  if (tip->dismissed && over == tip->dismissed) return;
  tip->dismissed.reset();
  if (over) tip->lastSeen = over;
  if (over && !MayShow(self, *over)) over.reset();
  if (over == tip->current) {
    UpdateWatch(self, *tip);
    return;
  }
  bool soonAfterAnother = tip->shown.has_value() || (tip->everHidden && NowMs() - tip->hiddenAtMs < tip->reshowMs);
  if (!tip->tracked || tip->shown != tip->tracked) Hide(self, tip);
  tip->current = over;
  KillTimer(self, kShowTimer);
  if (over) SetTimer(self, kShowTimer, soonAfterAnother ? tip->reshowMs : tip->initialMs, nullptr);
  UpdateWatch(self, *tip);
}

// A click, TTM_POP or the pop delay: the tip goes and stays away until the pointer leaves.
void Dismiss(HWND self, Tooltip* tip) {
  KillTimer(self, kShowTimer);
  if (tip->current) tip->dismissed = tip->current;
  tip->current.reset();
  if (!tip->tracked || tip->shown != tip->tracked) Hide(self, tip);
  UpdateWatch(self, *tip);
}

void OnShowDue(HWND self, Tooltip* tip) {
  KillTimer(self, kShowTimer);
  std::optional<ToolKey> under = ToolUnderCursor(self, *tip);
  if (!tip->current || under != tip->current) {
    PointerOver(self, tip, under);
    return;
  }
  Show(self, tip, *tip->current);
}

void OnTimer(HWND self, Tooltip* tip, UINT_PTR id) {
  if (id == kShowTimer) OnShowDue(self, tip);
  if (id == kPopTimer) Dismiss(self, tip);
  if (id == kWatchTimer) PointerOver(self, tip, ToolUnderCursor(self, *tip));
}

LRESULT Relay(HWND self, Tooltip* tip, const MSG* relayed) {
  if (relayed == nullptr) return 0;
  if (relayed->message == WM_MOUSEMOVE) {
    POINT at{static_cast<SHORT>(LOWORD(relayed->lParam)), static_cast<SHORT>(HIWORD(relayed->lParam))};
    PointerOver(self, tip, ToolAt(*tip, relayed->hwnd, at));
  } else if (IsClientMouseMessage(relayed->message)) {
    Dismiss(self, tip);
  }
  return 0;
}

LRESULT PopUp(HWND self, Tooltip* tip) {
  std::optional<ToolKey> key = ToolUnderCursor(self, *tip);
  if (!key) key = tip->lastSeen;
  if (!tip->active || !key || Find(tip, key) == nullptr) return 0;
  KillTimer(self, kShowTimer);
  if (tip->shown && tip->shown != key) Hide(self, tip);
  tip->current = key;
  tip->dismissed.reset();
  Show(self, tip, *key);
  UpdateWatch(self, *tip);
  return 0;
}

// ---- tool messages ----

LRESULT AddTool(HWND self, Tooltip* tip, const TTTOOLINFOW* info) {
  if (!Readable(info)) return FALSE;
  Tool tool;
  TakeInfo(&tool, *info);
  tip->tools.push_back(tool);
  if ((tool.flags & TTF_SUBCLASS) != 0) WatchWindow(WatchedWindowOf(tool), self);
  return TRUE;
}

void Forget(HWND self, Tooltip* tip, const ToolKey& key) {
  if (tip->shown == key) Hide(self, tip);
  for (std::optional<ToolKey>* slot : {&tip->current, &tip->dismissed, &tip->tracked, &tip->lastSeen}) {
    if (*slot == key) slot->reset();
  }
  UpdateWatch(self, *tip);
}

LRESULT DeleteTool(HWND self, Tooltip* tip, const TTTOOLINFOW* info) {
  if (!Readable(info)) return 0;
  Tool* tool = Find(tip, KeyOf(*info));
  if (tool == nullptr) return 0;
  Tool leaving = *tool;
  Forget(self, tip, leaving.key);
  if ((leaving.flags & TTF_SUBCLASS) != 0 && !OthersWatch(*tip, leaving)) UnwatchWindow(WatchedWindowOf(leaving), self);
  tip->tools.erase(std::find_if(tip->tools.begin(), tip->tools.end(), [&](const Tool& t) { return t.key == leaving.key; }));
  return 0;
}

LRESULT SetToolInfo(HWND self, Tooltip* tip, const TTTOOLINFOW* info) {
  if (!Readable(info)) return 0;
  Tool* tool = Find(tip, KeyOf(*info));
  if (tool == nullptr) return 0;
  bool watchedBefore = (tool->flags & TTF_SUBCLASS) != 0;
  TakeInfo(tool, *info);
  if (!watchedBefore && (tool->flags & TTF_SUBCLASS) != 0) WatchWindow(WatchedWindowOf(*tool), self);
  if (tip->shown == tool->key) Refresh(self, tip);
  return 0;
}

LRESULT GetToolInfo(Tooltip* tip, TTTOOLINFOW* info) {
  if (!Readable(info)) return FALSE;
  Tool* tool = Find(tip, KeyOf(*info));
  if (tool == nullptr) return FALSE;
  FillInfo(*tool, info);
  return TRUE;
}

LRESULT EnumTools(Tooltip* tip, WPARAM index, TTTOOLINFOW* info) {
  if (!Readable(info) || index >= tip->tools.size()) return FALSE;
  FillInfo(tip->tools[index], info);
  return TRUE;
}

LRESULT CurrentTool(Tooltip* tip, TTTOOLINFOW* info) {
  Tool* tool = Find(tip, tip->shown);
  if (tool == nullptr) return FALSE;
  if (Readable(info)) FillInfo(*tool, info);
  return TRUE;
}

LRESULT UpdateTipText(HWND self, Tooltip* tip, const TTTOOLINFOW* info) {
  if (!Readable(info)) return 0;
  Tool* tool = Find(tip, KeyOf(*info));
  if (tool == nullptr) return 0;
  TakeText(tool, info->hinst, info->lpszText);
  if (tip->shown == tool->key) Refresh(self, tip);
  return 0;
}

LRESULT NewToolRect(Tooltip* tip, const TTTOOLINFOW* info) {
  if (!Readable(info)) return 0;
  if (Tool* tool = Find(tip, KeyOf(*info))) tool->rect = info->rect;
  return 0;
}

LRESULT GetText(Tooltip* tip, WPARAM capacity, TTTOOLINFOW* info) {
  if (!Readable(info)) return 0;
  Tool* tool = Find(tip, KeyOf(*info));
  if (tool == nullptr) return 0;
  std::u16string text = tool->resource != 0 ? ResourceText(tool->instance, tool->resource) : tool->text;
  CopyBounded(text, info->lpszText, capacity);
  return 0;
}

LRESULT TrackActivate(HWND self, Tooltip* tip, WPARAM on, const TTTOOLINFOW* info) {
  if (!Readable(info) || Find(tip, KeyOf(*info)) == nullptr) return 0;
  ToolKey key = KeyOf(*info);
  if (on != 0) {
    if (tip->shown && tip->shown != key) Hide(self, tip);
    tip->tracked = key;
    Show(self, tip, key);
  } else if (tip->tracked == key) {
    tip->tracked.reset();
    if (tip->shown == key) Hide(self, tip);
  }
  return 0;
}

LRESULT TrackPosition(HWND self, Tooltip* tip, LPARAM lParam) {
  tip->trackAt = POINT{static_cast<SHORT>(LOWORD(lParam)), static_cast<SHORT>(HIWORD(lParam))};
  Tool* tool = Find(tip, tip->tracked);
  if (tool == nullptr || tip->shown != tip->tracked) return 0;
  RECT r{};
  GetWindowRect(self, &r);
  POINT at = PlaceFor(*tip, *tool, SIZE{r.right - r.left, r.bottom - r.top});
  SetWindowPos(self, nullptr, at.x, at.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  return 0;
}

// ---- delays ----

void SetDefaultDelays(Tooltip* tip, WPARAM which) {
  UINT automatic = GetDoubleClickTime();
  if (which == TTDT_AUTOMATIC || which == TTDT_INITIAL) tip->initialMs = automatic;
  if (which == TTDT_AUTOMATIC || which == TTDT_AUTOPOP) tip->popMs = automatic * 10;
  if (which == TTDT_AUTOMATIC || which == TTDT_RESHOW) tip->reshowMs = automatic / 5;
}

LRESULT SetDelayTime(Tooltip* tip, WPARAM which, LPARAM lParam) {
  INT ms = static_cast<SHORT>(LOWORD(lParam));
  if (ms < 0) {
    SetDefaultDelays(tip, which);
    return 0;
  }
  auto value = static_cast<UINT>(ms);
  switch (which) {
    case TTDT_AUTOMATIC:
      tip->initialMs = value;
      tip->popMs = value * 10;
      tip->reshowMs = value / 5;
      break;
    case TTDT_INITIAL: tip->initialMs = value; break;
    case TTDT_AUTOPOP: tip->popMs = value; break;
    case TTDT_RESHOW: tip->reshowMs = value; break;
    default: break;
  }
  return 0;
}

LRESULT GetDelayTime(const Tooltip& tip, WPARAM which) {
  switch (which) {
    case TTDT_AUTOPOP: return tip.popMs;
    case TTDT_RESHOW: return tip.reshowMs;
    default: return tip.initialMs;
  }
}

// ---- drawing ----

void Draw(HWND self, const Tooltip& tip, HDC dc) {
  RECT client{};
  GetClientRect(self, &client);
  HBRUSH back = CreateSolidBrush(tip.backColor.value_or(GetSysColor(COLOR_WINDOW)));
  FillRect(dc, &client, back);
  DeleteObject(back);
  FrameRect(dc, &client, GetSysColorBrush(COLOR_WINDOWFRAME));
  HGDIOBJ previousFont = SelectObject(dc, FontOf(tip));
  INT previousMode = SetBkMode(dc, TRANSPARENT);
  COLORREF previousColor = SetTextColor(dc, tip.textColor.value_or(GetSysColor(COLOR_INFOTEXT)));
  RECT text{client.left + 1 + kPaddingX, client.top + 1 + kPaddingY, client.right - 1 - kPaddingX, client.bottom - 1 - kPaddingY};
  DrawTextW(dc, tip.shownText.c_str(), static_cast<INT>(tip.shownText.size()), &text, TextFormat(self, tip));
  SetTextColor(dc, previousColor);
  SetBkMode(dc, previousMode);
  SelectObject(dc, previousFont);
}

void Paint(HWND self, HDC given) {
  Tooltip* tip = TipOf(self);
  if (given != nullptr) {
    Draw(self, *tip, given);
    return;
  }
  PAINTSTRUCT ps{};
  HDC dc = BeginPaint(self, &ps);
  Draw(self, *tip, dc);
  EndPaint(self, &ps);
}

void OnDestroy(HWND self, Tooltip* tip) {
  for (UINT_PTR timer : {kShowTimer, kPopTimer, kWatchTimer}) KillTimer(self, timer);
  for (const Tool& tool : tip->tools) {
    if ((tool.flags & TTF_SUBCLASS) != 0) UnwatchWindow(WatchedWindowOf(tool), self);
  }
}

LRESULT HitTest(HWND self, Tooltip* tip, WPARAM wParam, LPARAM lParam) {
  Tool* tool = Find(tip, tip->shown);
  if (tool != nullptr && (tool->flags & TTF_TRANSPARENT) != 0) return HTTRANSPARENT;
  return DefWindowProcW(self, WM_NCHITTEST, wParam, lParam);
}

template <class Info>
Info* InfoOf(LPARAM lParam) {
  return reinterpret_cast<Info*>(lParam);
}

// A TTM_ message's answer; nothing for a message that is no TTM_ one.
std::optional<LRESULT> TooltipMessage(HWND self, Tooltip* tip, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case TTM_ADDTOOLW: return AddTool(self, tip, InfoOf<TTTOOLINFOW>(lParam));
    case TTM_DELTOOLW: return DeleteTool(self, tip, InfoOf<TTTOOLINFOW>(lParam));
    case TTM_NEWTOOLRECTW: return NewToolRect(tip, InfoOf<TTTOOLINFOW>(lParam));
    case TTM_GETTOOLINFOW: return GetToolInfo(tip, InfoOf<TTTOOLINFOW>(lParam));
    case TTM_SETTOOLINFOW: return SetToolInfo(self, tip, InfoOf<TTTOOLINFOW>(lParam));
    case TTM_UPDATETIPTEXTW: return UpdateTipText(self, tip, InfoOf<TTTOOLINFOW>(lParam));
    case TTM_GETTEXTW: return GetText(tip, wParam, InfoOf<TTTOOLINFOW>(lParam));
    case TTM_GETTOOLCOUNT: return static_cast<LRESULT>(tip->tools.size());
    case TTM_ENUMTOOLSW: return EnumTools(tip, wParam, InfoOf<TTTOOLINFOW>(lParam));
    case TTM_GETCURRENTTOOLW: return CurrentTool(tip, InfoOf<TTTOOLINFOW>(lParam));
    case TTM_RELAYEVENT: return Relay(self, tip, InfoOf<const MSG>(lParam));
    case TTM_ACTIVATE:
      if (wParam == 0) Dismiss(self, tip);
      tip->active = wParam != 0;
      tip->dismissed.reset();
      UpdateWatch(self, *tip);
      return 0;
    case TTM_SETDELAYTIME: return SetDelayTime(tip, wParam, lParam);
    case TTM_GETDELAYTIME: return GetDelayTime(*tip, wParam);
    case TTM_POPUP: return PopUp(self, tip);
    case TTM_POP: Dismiss(self, tip); return 0;
    case TTM_UPDATE: Refresh(self, tip); return 0;
    case TTM_SETMAXTIPWIDTH: return std::exchange(tip->maxWidth, static_cast<INT>(lParam));
    case TTM_GETMAXTIPWIDTH: return tip->maxWidth;
    case TTM_TRACKACTIVATE: return TrackActivate(self, tip, wParam, InfoOf<TTTOOLINFOW>(lParam));
    case TTM_TRACKPOSITION: return TrackPosition(self, tip, lParam);
    case TTM_SETTIPBKCOLOR: tip->backColor = static_cast<COLORREF>(wParam); return 0;
    case TTM_SETTIPTEXTCOLOR: tip->textColor = static_cast<COLORREF>(wParam); return 0;
    case TTM_GETTIPBKCOLOR: return static_cast<LRESULT>(tip->backColor.value_or(GetSysColor(COLOR_INFOBK)));
    case TTM_GETTIPTEXTCOLOR: return static_cast<LRESULT>(tip->textColor.value_or(GetSysColor(COLOR_INFOTEXT)));
    default: return std::nullopt;
  }
}

LRESULT CALLBACK TooltipProcedure(HWND self, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    auto* made = new Tooltip;
    SetDefaultDelays(made, TTDT_AUTOMATIC);
    SetWindowLongPtrW(self, 0, reinterpret_cast<LONG_PTR>(made));
  }
  Tooltip* tip = TipOf(self);
  if (tip == nullptr) return DefWindowProcW(self, message, wParam, lParam);
  if (std::optional<LRESULT> answer = TooltipMessage(self, tip, message, wParam, lParam)) return *answer;
  switch (message) {
    case WM_DESTROY: OnDestroy(self, tip); break;
    case WM_NCDESTROY:
      SetWindowLongPtrW(self, 0, 0);
      delete tip;
      break;
    case WM_TIMER: OnTimer(self, tip, wParam); return 0;
    case WM_ERASEBKGND: return TRUE;
    case WM_PAINT:
    case WM_PRINTCLIENT: Paint(self, reinterpret_cast<HDC>(wParam)); return 0;
    case WM_SETFONT:
      tip->font = reinterpret_cast<HFONT>(wParam);
      if (LOWORD(lParam) != 0) Refresh(self, tip);
      return 0;
    case WM_GETFONT: return reinterpret_cast<LRESULT>(tip->font);
    case WM_NCHITTEST: return HitTest(self, tip, wParam, lParam);
    case WM_MOUSEACTIVATE: return MA_NOACTIVATE;
    case WM_MOUSEMOVE: Dismiss(self, tip); return 0;  // the pointer went onto the tip
    default: break;
  }
  return DefWindowProcW(self, message, wParam, lParam);
}

}  // namespace

void RegisterTooltipClass() {
  WNDCLASSW wc{};
  wc.style = CS_GLOBALCLASS | CS_DBLCLKS;
  wc.lpfnWndProc = TooltipProcedure;
  wc.cbWndExtra = sizeof(void*);
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.lpszClassName = TOOLTIPS_CLASSW;
  RegisterClassW(&wc);  // 0 when the class is already there
}

}  // namespace platform::win32::comctl32
