// The station's input work: the system input queue taken out in order and routed (input_queue.h),
// the keyboard's and each thread's key state, the pointer, the capture, hit testing by position,
// mouse tracking and the foreground lock.
#include <algorithm>

#include "../../base/platform_clock.h"
#include "../../base/winerror.h"
#include "../../kernel/system_thread.h"
#include "../../kernel/user_process.h"
#include "cursors.h"
#include "keyboard_layout.h"
#include "window_station.h"

namespace platform::win32::user32 {
namespace {

ULONGLONG NowMs() { return PlatformClock::MonotonicMilliseconds(); }
DWORD CallerProcessId() { return static_cast<DWORD>(reinterpret_cast<ULONG_PTR>(PsGetCurrentProcessId())); }

RECT Offset(RECT r, POINT by) { return RECT{r.left + by.x, r.top + by.y, r.right + by.x, r.bottom + by.y}; }
bool Inside(const RECT& r, POINT p) { return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom; }

// The pointer moves in whole pixels; an absolute coordinate 0..65535 spans the screen.
LONG ScaleAbsolute(LONG value, LONG extent) {
  LONGLONG scaled = static_cast<LONGLONG>(value) * extent / 65536;
  return static_cast<LONG>(std::clamp<LONGLONG>(scaled, 0, extent - 1));
}

struct ButtonEvent {
  DWORD flag;
  BYTE vk;
  bool down;
  UINT message;
  WORD xbutton = 0;  // the X buttons: which one, in mouseData and the message's high word
};

// In the order Windows makes their messages from one event.
constexpr ButtonEvent kButtons[] = {
    {MOUSEEVENTF_LEFTDOWN, VK_LBUTTON, true, WM_LBUTTONDOWN},
    {MOUSEEVENTF_LEFTUP, VK_LBUTTON, false, WM_LBUTTONUP},
    {MOUSEEVENTF_RIGHTDOWN, VK_RBUTTON, true, WM_RBUTTONDOWN},
    {MOUSEEVENTF_RIGHTUP, VK_RBUTTON, false, WM_RBUTTONUP},
    {MOUSEEVENTF_MIDDLEDOWN, VK_MBUTTON, true, WM_MBUTTONDOWN},
    {MOUSEEVENTF_MIDDLEUP, VK_MBUTTON, false, WM_MBUTTONUP},
    {MOUSEEVENTF_XDOWN, VK_XBUTTON1, true, WM_XBUTTONDOWN, XBUTTON1},
    {MOUSEEVENTF_XDOWN, VK_XBUTTON2, true, WM_XBUTTONDOWN, XBUTTON2},
    {MOUSEEVENTF_XUP, VK_XBUTTON1, false, WM_XBUTTONUP, XBUTTON1},
    {MOUSEEVENTF_XUP, VK_XBUTTON2, false, WM_XBUTTONUP, XBUTTON2},
};

bool EventHasButton(const MOUSEINPUT& mi, const ButtonEvent& b) {
  return (mi.dwFlags & b.flag) != 0 && (b.xbutton == 0 || (mi.mouseData & b.xbutton) != 0);
}

const ButtonEvent* ButtonOfMessage(UINT message, WPARAM wParam) {
  for (const ButtonEvent& b : kButtons) {
    if (b.message == message && (b.xbutton == 0 || HIWORD(wParam) == b.xbutton)) return &b;
  }
  return nullptr;
}

bool Overlaps(const MessageFilter& filter, UINT low, UINT high) {
  if (filter.first == 0 && filter.last == 0) return true;
  return filter.first <= high && filter.last >= low;
}

// A mouse message may become a client or a non-client message: a filter of either range takes it.
bool FilterAcceptsInput(const MessageFilter& filter, const USER_INPUT_MESSAGE& m) {
  if (m.kind == UserInputKeyboard) return filter.AcceptsNumber(m.message);
  return Overlaps(filter, WM_MOUSEFIRST, WM_MOUSELAST) || Overlaps(filter, WM_NCMOUSEMOVE, WM_NCMBUTTONDBLCLK);
}

MSG PlainMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, POINT pt) {
  MSG m{};
  m.hwnd = hwnd;
  m.message = message;
  m.wParam = wParam;
  m.lParam = lParam;
  m.time = MessageTime(NowMs());
  m.pt = pt;
  return m;
}

LPARAM PointParam(LONG x, LONG y) { return MAKELPARAM(static_cast<WORD>(x), static_cast<WORD>(y)); }

}  // namespace

// ---- the queue and routing ----

ULONGLONG WindowStation::InjectInput(const INPUT* inputs, size_t count, DWORD processId) {
  std::lock_guard<std::mutex> guard(lock_);
  ULONGLONG last = 0;
  for (size_t i = 0; i < count; ++i) {
    const INPUT& in = inputs[i];
    if (in.type != INPUT_MOUSE && in.type != INPUT_KEYBOARD) continue;
    DWORD given = in.type == INPUT_MOUSE ? in.mi.time : in.ki.time;
    last = input_.Enter(in, given != 0 ? given : MessageTime(NowMs()), processId);
  }
  RouteInputLocked();
  return last;
}

// Events go one after the other: while the low-level hooks have one (window_station_hooks.cpp),
// the ones after it wait.
void WindowStation::RouteInputLocked() {
  for (;;) {
    if (offer_.has_value()) {
      if (!SettleOfferLocked()) return;
      continue;
    }
    QueuedInputEvent event;
    if (!input_.TakeNext(&event)) return;
    OfferToLowLevelHooksLocked(event);
  }
}

void WindowStation::RouteEventLocked(const QueuedInputEvent& event) {
  if (event.input.type == INPUT_MOUSE) {
    RouteMouseLocked(event);
  } else {
    RouteKeyLocked(event);
  }
  input_.Routed(event.sequence);
}

bool WindowStation::WaitInputFinished(ULONGLONG sequence, ULONGLONG realTimeoutMs) {
  std::unique_lock<std::mutex> lock(lock_);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(realTimeoutMs);
  while (!input_.FinishedUpTo(sequence)) {
    // A low-level hook that does not answer in time is passed over here too.
    auto until = deadline;
    if (ULONGLONG due = OfferDeadlineLocked(); due != 0) {
      ULONGLONG now = NowMs();
      until = std::min(until, PlatformClock::RealDeadline((due > now ? due - now : 0) * k100nsPerMillisecond));
    }
    bool late = input_.finished.wait_until(lock, until) == std::cv_status::timeout;
    RouteInputLocked();
    if (late && std::chrono::steady_clock::now() >= deadline) return input_.FinishedUpTo(sequence);
  }
  return true;
}

ULONGLONG WindowStation::InputFinishedCount() {
  std::lock_guard<std::mutex> guard(lock_);
  return input_.FinishedCount();
}

WPARAM WindowStation::MouseKeyStateLocked() {
  const KeyStates& k = input_.keys;
  return (k.Down(VK_LBUTTON) ? MK_LBUTTON : 0) | (k.Down(VK_RBUTTON) ? MK_RBUTTON : 0) |
         (k.Down(VK_MBUTTON) ? MK_MBUTTON : 0) | (k.Down(VK_SHIFT) ? MK_SHIFT : 0) |
         (k.Down(VK_CONTROL) ? MK_CONTROL : 0) | (k.Down(VK_XBUTTON1) ? MK_XBUTTON1 : 0) |
         (k.Down(VK_XBUTTON2) ? MK_XBUTTON2 : 0);
}

POINT WindowStation::PointerAfterLocked(const MOUSEINPUT& mi) {
  if ((mi.dwFlags & MOUSEEVENTF_MOVE) == 0) return input_.pointer;
  POINT p = input_.pointer;
  if ((mi.dwFlags & MOUSEEVENTF_ABSOLUTE) != 0 && (mi.dwFlags & MOUSEEVENTF_VIRTUALDESK) != 0) {
    // 0..65535 spans the whole virtual screen.
    const RECT& v = layout_.virtualScreen;
    p = POINT{v.left + ScaleAbsolute(mi.dx, v.right - v.left), v.top + ScaleAbsolute(mi.dy, v.bottom - v.top)};
  } else if ((mi.dwFlags & MOUSEEVENTF_ABSOLUTE) != 0) {
    p = POINT{ScaleAbsolute(mi.dx, screen_.cx), ScaleAbsolute(mi.dy, screen_.cy)};
  } else {
    // Relative motion is taken one to one: no acceleration.
    p = POINT{p.x + mi.dx, p.y + mi.dy};
  }
  RECT bounds = input_.clipped ? input_.clip : layout_.virtualScreen;
  return POINT{std::clamp(p.x, bounds.left, bounds.right - 1), std::clamp(p.y, bounds.top, bounds.bottom - 1)};
}

WPARAM WindowStation::FirstMouseMessage(DWORD flags) {
  if ((flags & MOUSEEVENTF_MOVE) != 0) return WM_MOUSEMOVE;
  for (const ButtonEvent& button : kButtons) {
    if ((flags & button.flag) != 0) return button.message;
  }
  return (flags & MOUSEEVENTF_HWHEEL) != 0 && (flags & MOUSEEVENTF_WHEEL) == 0 ? WM_MOUSEHWHEEL : WM_MOUSEWHEEL;
}

void WindowStation::RouteMouseLocked(const QueuedInputEvent& event) {
  const MOUSEINPUT& mi = event.input.mi;
  if ((mi.dwFlags & MOUSEEVENTF_MOVE) != 0) {
    input_.pointer = PointerAfterLocked(mi);
    RouteMouseMessageLocked(event, WM_MOUSEMOVE, 0);
  }
  for (const ButtonEvent& button : kButtons) {
    if (!EventHasButton(mi, button)) continue;
    input_.keys.Apply(button.vk, button.down);
    if (button.down) input_.pressedSinceAsked[button.vk] = true;
    RouteMouseMessageLocked(event, button.message, button.xbutton);
  }
  if ((mi.dwFlags & MOUSEEVENTF_WHEEL) != 0) RouteMouseMessageLocked(event, WM_MOUSEWHEEL, mi.mouseData);
  if ((mi.dwFlags & MOUSEEVENTF_HWHEEL) != 0) RouteMouseMessageLocked(event, WM_MOUSEHWHEEL, mi.mouseData);
}

void WindowStation::RouteMouseMessageLocked(const QueuedInputEvent& event, UINT message, WPARAM high) {
  USER_INPUT_MESSAGE m{};
  m.sequence = event.sequence;
  m.kind = UserInputMouse;
  m.message = message;
  m.point = input_.pointer;
  m.time = event.time;
  m.wParam = MouseKeyStateLocked();
  bool wheelMessage = message == WM_MOUSEWHEEL || message == WM_MOUSEHWHEEL;
  if (wheelMessage) {
    // The wheels turn for the keyboard's focus.
    Window* foreground = FindLocked(foreground_);
    if (foreground == nullptr) return;
    HWND target = foreground->queue->focus != nullptr ? foreground->queue->focus : foreground->queue->active;
    if (target == nullptr) return;
    m.hwnd = target;
    m.wParam = MAKEWPARAM(static_cast<WORD>(m.wParam), static_cast<WORD>(high));
    DeliverInputLocked(foreground->queue, m);
    return;
  }
  // An X button's message names the button in its high word.
  m.wParam = MAKEWPARAM(static_cast<WORD>(m.wParam), static_cast<WORD>(high));
  std::vector<HWND> hits = HitOrderLocked(input_.pointer, true);
  HWND under = hits.empty() ? nullptr : hits.front();
  NoteMouseTrackingLocked(under);
  Window* target = FindLocked(input_.capture);
  if (target != nullptr) {
    m.flags |= UserInputCaptured;
  } else {
    target = FindLocked(under);
    if (target == nullptr) return;
    if ((target->style & WS_DISABLED) != 0) m.flags |= UserInputDisabledWindow;
  }
  m.hwnd = target->hwnd;
  input_.pointerQueue = target->queue;
  DeliverInputLocked(target->queue, m);
}

void WindowStation::RouteKeyLocked(const QueuedInputEvent& event) {
  const KEYBDINPUT& ki = event.input.ki;
  bool up = (ki.dwFlags & KEYEVENTF_KEYUP) != 0;
  bool extended = (ki.dwFlags & KEYEVENTF_EXTENDEDKEY) != 0;
  USER_INPUT_MESSAGE m{};
  m.sequence = event.sequence;
  m.kind = UserInputKeyboard;
  m.point = input_.pointer;
  m.time = event.time;
  BYTE sided = VK_PACKET;
  WORD scan = 0;
  if ((ki.dwFlags & KEYEVENTF_UNICODE) != 0) {
    m.character = ki.wScan;
  } else {
    BYTE vk = static_cast<BYTE>(ki.wVk);
    scan = ki.wScan;
    // A key that came as its scan code is a keypad digit or the key it carries by Num Lock.
    if ((ki.dwFlags & KEYEVENTF_SCANCODE) != 0) vk = KeypadKey(vk, scan & 0xFF, extended, input_.keys.Toggled(VK_NUMLOCK));
    if (vk == 0 || vk == 0xFF) return;
    sided = SidedKey(vk, scan, extended);
  }
  BYTE generic = GenericKey(sided);
  bool wasDown = input_.keys.Down(generic);
  if (sided != VK_PACKET) {
    input_.keys.Apply(sided, !up);
    if (!up) input_.pressedSinceAsked[sided] = input_.pressedSinceAsked[generic] = true;
  }
  if (!up && sided != VK_PACKET && TakeHotKeyLocked(generic, wasDown)) return;
  bool alt = input_.keys.Down(VK_MENU);
  bool ctrl = input_.keys.Down(VK_CONTROL);
  // Alt, F10, or a key with Alt held (without Ctrl: Ctrl+Alt types as AltGr does) is a system key.
  bool system = generic == VK_MENU || generic == VK_F10 || (alt && !ctrl);
  m.message = up ? (system ? WM_SYSKEYUP : WM_KEYUP) : (system ? WM_SYSKEYDOWN : WM_KEYDOWN);
  m.wParam = sided == VK_PACKET ? MAKEWPARAM(VK_PACKET, m.character) : generic;
  m.keyVk = sided;
  m.lParam = 1 | (static_cast<LPARAM>(scan & 0xFF) << 16) | (extended ? KF_EXTENDED_BIT : 0) |
             (system && alt ? KF_ALTDOWN_BIT : 0) | (up || wasDown ? KF_REPEAT_BIT : 0) | (up ? KF_UP_BIT : 0);
  Window* foreground = FindLocked(foreground_);
  if (foreground == nullptr) return;
  DeliverInputLocked(foreground->queue, m);
}

void WindowStation::DeliverInputLocked(const std::shared_ptr<ThreadQueue>& queue, const USER_INPUT_MESSAGE& message) {
  if (!queue->Alive()) return;
  input_.lastInputProcess = queue->ProcessId();
  input_.AddMessages(message.sequence, 1);
  // Moves not yet retrieved merge: the thread sees where the pointer is now.
  if (message.kind == UserInputMouse && message.message == WM_MOUSEMOVE && !queue->input.empty()) {
    USER_INPUT_MESSAGE& last = queue->input.back();
    if (last.kind == UserInputMouse && last.message == WM_MOUSEMOVE && last.hwnd == message.hwnd &&
        last.flags == message.flags) {
      ULONGLONG replaced = last.sequence;
      last = message;
      input_.FinishMessage(replaced);
      queue->wake.notify_all();
      return;
    }
  }
  queue->input.push_back(message);
  queue->wake.notify_all();
}

// ---- hit testing by position ----

bool WindowStation::ContainsLocked(const Window& window, POINT point, bool clientArea) {
  return Inside(Offset(clientArea ? window.client : window.window, ClientOriginLocked(window)), point);
}

bool WindowStation::VisibleLocked(const Window& window) {
  for (const Window* w = &window; w != nullptr; w = FindLocked(w->parent)) {
    if ((w->style & WS_VISIBLE) == 0) return false;
  }
  return true;
}

// Every visible window at the point, the one on top first (click-through layered windows left out): a window's children (within its client
// area, in their z-order, each with its own children before it) come before the window itself, and
// the windows of a higher top-level window before those of a lower one. Disabled children are
// passed over when `skipDisabledChildren`: their parent takes their mouse input.
std::vector<HWND> WindowStation::HitOrderLocked(POINT point, bool skipDisabledChildren) {
  std::vector<HWND> order;
  auto visit = [&](auto& self, const Window& window) -> void {
    if (ContainsLocked(window, point, true)) {
      for (HWND hwnd : window.children) {
        const Window* child = FindLocked(hwnd);
        if (child == nullptr || (child->style & WS_VISIBLE) == 0) continue;
        if (skipDisabledChildren && (child->style & WS_DISABLED) != 0) continue;
        if (ContainsLocked(*child, point, false)) self(self, *child);
      }
    }
    order.push_back(window.hwnd);
  };
  for (HWND hwnd : topLevel_) {
    const Window* top = FindLocked(hwnd);
    if (top == nullptr || (top->style & WS_VISIBLE) == 0 || !ContainsLocked(*top, point, false)) continue;
    // A layered window with WS_EX_TRANSPARENT is only seen: the mouse goes through it.
    if ((top->exStyle & (WS_EX_LAYERED | WS_EX_TRANSPARENT)) == (WS_EX_LAYERED | WS_EX_TRANSPARENT)) continue;
    visit(visit, *top);
  }
  return order;
}

DWORD WindowStation::WindowFromPoint(const USER_POINT_QUERY& query, HWND* found) {
  std::shared_ptr<ThreadQueue> queue = CurrentQueue();
  std::lock_guard<std::mutex> guard(lock_);
  *found = nullptr;
  if ((query.flags & UserPointChildOnly) != 0) {
    Window* parent = FindLocked(query.parent);
    if (parent == nullptr) return ERROR_INVALID_WINDOW_HANDLE;
    for (HWND hwnd : parent->children) {
      const Window* child = FindLocked(hwnd);
      if (child == nullptr) continue;
      if ((query.flags & CWP_SKIPINVISIBLE) != 0 && (child->style & WS_VISIBLE) == 0) continue;
      if ((query.flags & CWP_SKIPDISABLED) != 0 && (child->style & WS_DISABLED) != 0) continue;
      if ((query.flags & CWP_SKIPTRANSPARENT) != 0 && (child->exStyle & WS_EX_TRANSPARENT) != 0) continue;
      if (Inside(child->window, query.point)) {
        *found = hwnd;
        return ERROR_SUCCESS;
      }
    }
    // The parent's own window rectangle, in its client coordinates.
    POINT client{parent->client.left, parent->client.top};
    RECT own = Offset(parent->window, POINT{-client.x, -client.y});
    if (Inside(own, query.point)) *found = parent->hwnd;
    return ERROR_SUCCESS;
  }
  std::vector<HWND> order = HitOrderLocked(query.point, true);
  auto from = order.begin();
  if (query.below != nullptr) {
    from = std::find(order.begin(), order.end(), query.below);
    if (from != order.end()) ++from;
  }
  for (auto it = from; it != order.end(); ++it) {
    Window* w = FindLocked(*it);
    if ((query.flags & UserPointSameThread) != 0 && w->queue != queue) continue;
    *found = *it;
    break;
  }
  return ERROR_SUCCESS;
}

// ---- retrieval ----

void WindowStation::FinishInHandLocked(ThreadQueue& queue) {
  if (queue.inputInHand == 0) return;
  input_.FinishMessage(queue.inputInHand);
  queue.inputInHand = 0;
}

void WindowStation::FinishThreadInputLocked(ThreadQueue& queue) {
  FinishInHandLocked(queue);
  for (const USER_INPUT_MESSAGE& m : queue.input) input_.FinishMessage(m.sequence);
  queue.input.clear();
}

bool WindowStation::TakeInputLocked(ThreadQueue& queue, const MessageFilter& filter, bool remove,
                                    USER_INPUT_MESSAGE* out) {
  // Back at its queue with nothing of its own posted left: the thread is done with its last input.
  if (!queue.HasPosted()) FinishInHandLocked(queue);
  for (auto it = queue.input.begin(); it != queue.input.end();) {
    USER_INPUT_MESSAGE m = *it;
    if (m.kind == UserInputKeyboard) {
      // The focus window as it is now; with none, the active window hears system keys.
      m.hwnd = queue.focus;
      if (m.hwnd == nullptr) {
        m.hwnd = queue.active;
        if (m.message == WM_KEYDOWN) m.message = WM_SYSKEYDOWN;
        if (m.message == WM_KEYUP) m.message = WM_SYSKEYUP;
      }
    }
    if (m.hwnd == nullptr || FindLocked(m.hwnd) == nullptr) {
      input_.FinishMessage(m.sequence);
      it = queue.input.erase(it);
      continue;
    }
    if (!FilterAcceptsWindow(filter, m.hwnd) || !FilterAcceptsInput(filter, m)) {
      ++it;
      continue;
    }
    *out = m;
    if (!remove) return true;
    queue.input.erase(it);
    FinishInHandLocked(queue);
    queue.inputInHand = m.sequence;
    KeyStates& keys = queue.shared->keys;
    if (m.kind == UserInputKeyboard && m.keyVk != VK_PACKET) {
      keys.Apply(m.keyVk, m.message == WM_KEYDOWN || m.message == WM_SYSKEYDOWN);
    } else if (const ButtonEvent* button = ButtonOfMessage(m.message, m.wParam)) {
      keys.Apply(button->vk, button->down);
    }
    return true;
  }
  return false;
}

bool WindowStation::TakeDueHoverLocked(ThreadQueue& queue, const MessageFilter& filter, bool remove, ULONGLONG nowMs,
                                       MSG* out) {
  if (queue.hoverDueMs == 0 || nowMs < queue.hoverDueMs) return false;
  MouseTracking& t = input_.tracking;
  Window* w = FindLocked(t.hwnd);
  if (w == nullptr || t.queue.lock().get() != &queue || (t.flags & TME_HOVER) == 0) {
    queue.hoverDueMs = 0;
    return false;
  }
  bool nonClient = (t.flags & TME_NONCLIENT) != 0;
  UINT message = nonClient ? WM_NCMOUSEHOVER : WM_MOUSEHOVER;
  if (!filter.AcceptsNumber(message) || !FilterAcceptsWindow(filter, t.hwnd)) return false;
  POINT p = input_.pointer;
  RECT client = Offset(w->client, ClientOriginLocked(*w));
  LPARAM where = nonClient ? PointParam(p.x, p.y) : PointParam(p.x - client.left, p.y - client.top);
  *out = PlainMessage(t.hwnd, message, nonClient ? HTCLIENT : MouseKeyStateLocked(), where, p);
  if (remove) {
    queue.hoverDueMs = 0;
    t.flags &= ~TME_HOVER;
  }
  return true;
}

// ---- mouse tracking ----

void WindowStation::NoteMouseTrackingLocked(HWND under) {
  MouseTracking& t = input_.tracking;
  if (t.hwnd == nullptr) return;
  Window* w = FindLocked(t.hwnd);
  std::shared_ptr<ThreadQueue> queue = t.queue.lock();
  if (w == nullptr || queue == nullptr) {
    t = MouseTracking{};
    return;
  }
  bool nonClient = (t.flags & TME_NONCLIENT) != 0;
  bool inside = under == t.hwnd && ContainsLocked(*w, input_.pointer, !nonClient);
  if ((t.flags & TME_LEAVE) != 0 && !inside) {
    queue->Post(PlainMessage(t.hwnd, nonClient ? WM_NCMOUSELEAVE : WM_MOUSELEAVE, 0, 0, input_.pointer));
    t.flags &= ~TME_LEAVE;
  }
  if ((t.flags & TME_HOVER) != 0 && !Inside(t.hoverRect, input_.pointer)) {
    // The pointer moved on: the hover time starts again where it is now.
    t.hoverRect = RECT{input_.pointer.x - 2, input_.pointer.y - 2, input_.pointer.x + 3, input_.pointer.y + 3};
    queue->hoverDueMs = NowMs() + t.hoverMs;
    queue->wake.notify_all();
  }
  if ((t.flags & (TME_LEAVE | TME_HOVER)) == 0) t = MouseTracking{};
}

DWORD WindowStation::TrackMouse(const TRACKMOUSEEVENT& in, TRACKMOUSEEVENT* out) {
  std::shared_ptr<ThreadQueue> queue = CurrentQueue();
  std::lock_guard<std::mutex> guard(lock_);
  MouseTracking& t = input_.tracking;
  if ((in.dwFlags & TME_QUERY) != 0) {
    *out = TRACKMOUSEEVENT{sizeof(TRACKMOUSEEVENT), 0, nullptr, 0};
    if (t.hwnd != nullptr && t.queue.lock() == queue) {
      out->dwFlags = t.flags;
      out->hwndTrack = t.hwnd;
      out->dwHoverTime = t.hoverMs;
    }
    return ERROR_SUCCESS;
  }
  Window* w = FindLocked(in.hwndTrack);
  if (w == nullptr) return ERROR_INVALID_WINDOW_HANDLE;
  if (w->queue != queue) return ERROR_ACCESS_DENIED;
  DWORD asked = in.dwFlags & (TME_HOVER | TME_LEAVE);
  if ((in.dwFlags & TME_CANCEL) != 0) {
    if (t.hwnd == in.hwndTrack) t.flags &= ~asked;
    if ((t.flags & (TME_HOVER | TME_LEAVE)) == 0) t = MouseTracking{};
    return ERROR_SUCCESS;
  }
  if (t.hwnd != in.hwndTrack) t = MouseTracking{in.hwndTrack, queue, 0, 0, {}};
  t.flags = (t.flags & ~TME_NONCLIENT) | asked | (in.dwFlags & TME_NONCLIENT);
  if ((asked & TME_HOVER) != 0) {
    t.hoverMs = in.dwHoverTime == HOVER_DEFAULT ? input_.hoverMs : in.dwHoverTime;
    t.hoverRect = RECT{input_.pointer.x - 2, input_.pointer.y - 2, input_.pointer.x + 3, input_.pointer.y + 3};
    queue->hoverDueMs = NowMs() + t.hoverMs;
  }
  // Asked to hear of a leave while the pointer is elsewhere already: the leave comes at once.
  std::vector<HWND> hits = HitOrderLocked(input_.pointer, true);
  NoteMouseTrackingLocked(hits.empty() ? nullptr : hits.front());
  return ERROR_SUCCESS;
}

// ---- the keyboard ----

DWORD WindowStation::KeyState(ULONG kind, BYTE vk, SHORT* state) {
  std::shared_ptr<ThreadQueue> queue = CurrentQueue();
  std::lock_guard<std::mutex> guard(lock_);
  if (kind == 0) {
    *state = queue->shared->keys.Short(vk);
    return ERROR_SUCCESS;
  }
  if (kind != 1) return ERROR_INVALID_PARAMETER;
  // The keyboard's state has no toggle bit; the low bit says it was pressed since the last ask.
  *state = static_cast<SHORT>((input_.keys.Down(vk) ? 0x8000 : 0) | (input_.pressedSinceAsked[vk] ? 1 : 0));
  input_.pressedSinceAsked[vk] = false;
  return ERROR_SUCCESS;
}

DWORD WindowStation::KeyboardState(bool set, BYTE* keys) {
  std::shared_ptr<ThreadQueue> queue = CurrentQueue();
  std::lock_guard<std::mutex> guard(lock_);
  std::array<BYTE, 256> all{};
  if (!set) {
    all = queue->shared->keys.All();
    std::copy(all.begin(), all.end(), keys);
    return ERROR_SUCCESS;
  }
  std::copy(keys, keys + 256, all.begin());
  for (BYTE& b : all) b &= (kKeyDown | kKeyToggled);
  queue->shared->keys.SetAll(all);
  return ERROR_SUCCESS;
}

DWORD WindowStation::AttachThreadInput(DWORD from, DWORD to, bool attach) {
  std::lock_guard<std::mutex> guard(lock_);
  auto a = queues_.find(from);
  auto b = queues_.find(to);
  if (from == to || a == queues_.end() || b == queues_.end()) return ERROR_INVALID_PARAMETER;
  if (attach) {
    a->second->shared = b->second->shared;
  } else {
    if (a->second->shared != b->second->shared) return ERROR_INVALID_PARAMETER;
    a->second->shared = std::make_shared<ThreadInput>(*b->second->shared);
  }
  return ERROR_SUCCESS;
}

// ---- the pointer ----

DWORD WindowStation::Cursor(ULONG operation, const USER_CURSOR_ARGS& in, USER_CURSOR_ARGS* out) {
  std::shared_ptr<ThreadQueue> queue = CurrentQueue();
  std::unique_lock<std::mutex> lock(lock_);
  *out = USER_CURSOR_ARGS{};
  RECT screen = layout_.virtualScreen;
  ThreadInput& own = *queue->shared;
  switch (operation) {
    case UserCursorGetPosition:
      out->point = input_.pointer;
      return ERROR_SUCCESS;
    case UserCursorSetPosition: {
      // The pointer moves as the mouse would move it, with the messages of a move.
      INPUT move{};
      move.type = INPUT_MOUSE;
      move.mi.dwFlags = MOUSEEVENTF_MOVE;
      move.mi.dx = in.point.x - input_.pointer.x;
      move.mi.dy = in.point.y - input_.pointer.y;
      lock.unlock();
      InjectInput(&move, 1, CallerProcessId());
      return ERROR_SUCCESS;
    }
    case UserCursorGetClip:
      out->rect = input_.clipped ? input_.clip : screen;
      return ERROR_SUCCESS;
    case UserCursorSetClip: {
      input_.clipped = false;
      if (in.flags != 0) {
        RECT r{std::max(in.rect.left, screen.left), std::max(in.rect.top, screen.top),
               std::min(in.rect.right, screen.right), std::min(in.rect.bottom, screen.bottom)};
        if (r.right <= r.left || r.bottom <= r.top) return ERROR_INVALID_PARAMETER;
        input_.clip = r;
        input_.clipped = true;
        input_.pointer = POINT{std::clamp(input_.pointer.x, r.left, r.right - 1), std::clamp(input_.pointer.y, r.top, r.bottom - 1)};
      }
      return ERROR_SUCCESS;
    }
    case UserCursorSet:
      out->cursor = own.cursor;
      own.cursor = in.cursor;
      return ERROR_SUCCESS;
    case UserCursorGet:
      out->cursor = own.cursor;
      return ERROR_SUCCESS;
    case UserCursorShow:
      own.cursorCount += in.flags != 0 ? 1 : -1;
      out->count = own.cursorCount;
      return ERROR_SUCCESS;
    case UserCursorInfo: {
      std::shared_ptr<ThreadQueue> shown = input_.pointerQueue.lock();
      out->cursor = shown != nullptr ? shown->shared->cursor : SystemCursor(IDC_ARROW);
      bool showing = shown == nullptr || shown->shared->cursorCount >= 0;
      out->flags = showing && out->cursor != nullptr ? CURSOR_SHOWING : 0;
      out->point = input_.pointer;
      return ERROR_SUCCESS;
    }
    default:
      return ERROR_INVALID_PARAMETER;
  }
}

DWORD WindowStation::Capture(bool set, HWND hwnd, HWND* previous) {
  std::shared_ptr<ThreadQueue> queue = CurrentQueue();
  std::lock_guard<std::mutex> guard(lock_);
  Window* current = FindLocked(input_.capture);
  bool own = current != nullptr && current->queue == queue;
  if (!set) {
    *previous = own ? input_.capture : nullptr;
    return ERROR_SUCCESS;
  }
  *previous = current != nullptr ? input_.capture : nullptr;
  if (hwnd == nullptr) {
    // Only the thread that has the capture lets it go.
    if (!own) {
      *previous = nullptr;
      return ERROR_SUCCESS;
    }
    input_.capture = nullptr;
    return ERROR_SUCCESS;
  }
  Window* w = FindLocked(hwnd);
  if (w == nullptr) return ERROR_INVALID_WINDOW_HANDLE;
  if (w->queue != queue) return ERROR_ACCESS_DENIED;
  input_.capture = hwnd;
  return ERROR_SUCCESS;
}

void WindowStation::ForgetInputWindowLocked(HWND hwnd) {
  if (input_.capture == hwnd) input_.capture = nullptr;
  if (input_.tracking.hwnd == hwnd) input_.tracking = MouseTracking{};
  hooks_.ForgetWindow(hwnd);
}

// ---- settings and the foreground lock ----

DWORD WindowStation::InputSetting(ULONG which, bool set, ULONG value, ULONG* current) {
  std::lock_guard<std::mutex> guard(lock_);
  DWORD* setting = which == UserSettingDoubleClickTime ? &input_.doubleClickMs
                   : which == UserSettingHoverTime     ? &input_.hoverMs
                   : which == UserSettingCaretBlinkTime ? &input_.caretBlinkMs
                                                        : nullptr;
  if (setting == nullptr) return ERROR_INVALID_PARAMETER;
  if (set) *setting = value;
  *current = *setting;
  return ERROR_SUCCESS;
}

// A program may take the foreground when it is the foreground program, received the last input
// event, or was let by AllowSetForegroundWindow (unless LockSetForegroundWindow holds), or when
// nothing is in the foreground. Otherwise its window asks to be noticed (a flash request).
DWORD WindowStation::Foreground(ULONG operation, HWND hwnd, DWORD value, ULONG* answer) {
  DWORD caller = CallerProcessId();
  std::lock_guard<std::mutex> guard(lock_);
  Window* foreground = FindLocked(foreground_);
  bool allowed = foreground == nullptr || foreground->processId == caller || input_.lastInputProcess == caller ||
                 (!input_.foregroundLocked && (input_.foregroundAllowed == ASFW_ANY || input_.foregroundAllowed == caller));
  *answer = 0;
  switch (operation) {
    case UserForegroundMayTake:
      if (FindLocked(hwnd) == nullptr) return ERROR_INVALID_WINDOW_HANDLE;
      if (!allowed) input_.flashRequests.push_back(FlashRequest{hwnd, caller});
      *answer = allowed ? 1 : 0;
      return ERROR_SUCCESS;
    case UserForegroundAllow:
      if (!allowed) return ERROR_ACCESS_DENIED;
      input_.foregroundAllowed = value;
      *answer = 1;
      return ERROR_SUCCESS;
    case UserForegroundLock:
      if (value != LSFW_LOCK && value != LSFW_UNLOCK) return ERROR_INVALID_PARAMETER;
      if (!allowed) return ERROR_ACCESS_DENIED;
      input_.foregroundLocked = value == LSFW_LOCK;
      *answer = 1;
      return ERROR_SUCCESS;
    default:
      return ERROR_INVALID_PARAMETER;
  }
}

std::vector<FlashRequest> WindowStation::FlashRequests() {
  std::lock_guard<std::mutex> guard(lock_);
  return input_.flashRequests;
}

}  // namespace platform::win32::user32
