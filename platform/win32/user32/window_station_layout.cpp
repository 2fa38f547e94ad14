// The window manager's records in the station: geometry, z-order, show state, parents and the
// activation records. The station keeps them; the client (window_position.cpp and its
// neighbours) runs the message sequences in the window's own thread and commits here.
#include <algorithm>

#include "../../base/utf16_text.h"
#include "../../base/winerror.h"
#include "../../kernel/system_thread.h"
#include "../../kernel/user_process.h"
#include "window_station.h"

namespace platform::win32::user32 {
namespace {

DWORD CallerThreadId() { return static_cast<DWORD>(reinterpret_cast<ULONG_PTR>(PsGetCurrentThreadId())); }
DWORD CallerProcessId() { return static_cast<DWORD>(reinterpret_cast<ULONG_PTR>(PsGetCurrentProcessId())); }

bool WellFormed(const RECT& r) { return r.right >= r.left && r.bottom >= r.top; }

RECT Offset(RECT r, LONG dx, LONG dy) { return RECT{r.left + dx, r.top + dy, r.right + dx, r.bottom + dy}; }

bool IsTopmost(const Window& w) { return (w.exStyle & WS_EX_TOPMOST) != 0; }

std::u16string PropKey(const USER_CLASS_NAME& name) {
  if (name.atom != 0) {
    std::string number = "#" + std::to_string(name.atom);
    return std::u16string(number.begin(), number.end());
  }
  return std::u16string(TextView(name.name, std::size(name.name)));
}

}  // namespace

std::vector<HWND>& WindowStation::SiblingsLocked(const Window& window) {
  static std::vector<HWND> none;
  none.clear();
  if (window.parent == nullptr) return window.messageOnly ? none : topLevel_;
  Window* parent = FindLocked(window.parent);
  return parent != nullptr ? parent->children : none;
}

POINT WindowStation::ClientOriginLocked(const Window& window) {
  POINT origin{0, 0};
  for (Window* parent = FindLocked(window.parent); parent != nullptr; parent = FindLocked(parent->parent)) {
    origin.x += parent->client.left;
    origin.y += parent->client.top;
  }
  return origin;
}

void WindowStation::PlaceInZOrderLocked(Window& window, HWND insertAfter, bool ownerZOrder) {
  std::vector<HWND>& siblings = SiblingsLocked(window);
  std::erase(siblings, window.hwnd);
  size_t index = 0;
  if (window.parent != nullptr) {
    auto after = std::find(siblings.begin(), siblings.end(), insertAfter);
    index = insertAfter == HWND_BOTTOM ? siblings.size() : after != siblings.end() ? (after - siblings.begin()) + 1 : 0;
    siblings.insert(siblings.begin() + static_cast<ptrdiff_t>(index), window.hwnd);
    return;
  }
  const DWORD exStyle = window.exStyle;
  if (insertAfter == HWND_TOPMOST) window.exStyle |= WS_EX_TOPMOST;
  if (insertAfter == HWND_NOTOPMOST || insertAfter == HWND_BOTTOM) window.exStyle &= ~WS_EX_TOPMOST;
  if (window.exStyle != exStyle) PublishLocked(window);
  // The topmost band is [0, bandEnd); the others follow.
  size_t bandEnd = 0;
  while (bandEnd < siblings.size() && IsTopmost(*FindLocked(siblings[bandEnd]))) ++bandEnd;
  size_t first = IsTopmost(window) ? 0 : bandEnd;
  size_t last = IsTopmost(window) ? bandEnd : siblings.size();
  auto after = std::find(siblings.begin(), siblings.end(), insertAfter);
  if (insertAfter == HWND_BOTTOM) {
    index = last;
  } else if (after != siblings.end() && FindLocked(insertAfter) != nullptr) {
    index = std::clamp(static_cast<size_t>(after - siblings.begin()) + 1, first, last);
  } else {
    index = first;
  }
  // An owned window stays above its owner: the owner comes along just below it, or, with
  // SWP_NOOWNERZORDER, stays where it is and the window no lower than just above it.
  auto owner = std::find(siblings.begin(), siblings.end(), window.owner);
  if (owner != siblings.end() && !ownerZOrder) index = std::min(index, static_cast<size_t>(owner - siblings.begin()));
  siblings.insert(siblings.begin() + static_cast<ptrdiff_t>(index), window.hwnd);
  Window* moved = &window;
  for (Window* up = FindLocked(window.owner); ownerZOrder && up != nullptr && !up->messageOnly; up = FindLocked(up->owner)) {
    std::erase(topLevel_, up->hwnd);
    auto below = std::find(topLevel_.begin(), topLevel_.end(), moved->hwnd) + 1;
    topLevel_.insert(below, up->hwnd);
    moved = up;
  }
  LiftOwnedLocked(*moved);
}

void WindowStation::LiftOwnedLocked(const Window& owner) {
  std::vector<HWND> owned;
  for (HWND hwnd : topLevel_) {
    Window* w = FindLocked(hwnd);
    if (w != nullptr && w->owner == owner.hwnd) owned.push_back(hwnd);
  }
  // Bottom first, so that each lands just above the owner and the topmost of them ends on top.
  for (auto it = owned.rbegin(); it != owned.rend(); ++it) {
    std::erase(topLevel_, *it);
    auto at = std::find(topLevel_.begin(), topLevel_.end(), owner.hwnd);
    Window* w = FindLocked(*it);
    if (IsTopmost(owner) && !IsTopmost(*w)) {
      w->exStyle |= WS_EX_TOPMOST;
      PublishLocked(*w);
    }
    topLevel_.insert(at, *it);
    LiftOwnedLocked(*w);
  }
}

void WindowStation::ForgetActivationLocked(HWND hwnd) {
  for (auto& [thread, queue] : queues_) {
    if (queue->active == hwnd) queue->active = nullptr;
    if (queue->focus == hwnd) queue->focus = nullptr;
  }
  if (foreground_ == hwnd) foreground_ = nullptr;
}

DWORD WindowStation::GetPlace(HWND hwnd, USER_WINDOW_PLACE* place) {
  std::lock_guard<std::mutex> guard(lock_);
  Window* w = FindLocked(hwnd);
  if (w == nullptr) return ERROR_INVALID_WINDOW_HANDLE;
  *place = USER_WINDOW_PLACE{};
  place->window = w->window;
  place->client = w->client;
  place->origin = ClientOriginLocked(*w);
  place->normal = w->normal;
  place->minPosition = w->minPosition;
  place->maxPosition = w->maxPosition;
  place->showState = w->showState;
  place->flags = w->placeFlags;
  return ERROR_SUCCESS;
}

DWORD WindowStation::SetPlace(HWND hwnd, const USER_WINDOW_PLACE_CHANGE& change) {
  std::lock_guard<std::mutex> guard(lock_);
  Window* w = FindLocked(hwnd);
  if (w == nullptr) return ERROR_INVALID_WINDOW_HANDLE;
  // The window's own thread runs its messages, so it alone commits what they decided.
  if (w->queue->ThreadId() != CallerThreadId() || w->processId != CallerProcessId()) return ERROR_ACCESS_DENIED;
  if ((change.what & UserChangeRects) != 0 && (!WellFormed(change.window) || !WellFormed(change.client))) {
    return ERROR_INVALID_PARAMETER;
  }
  if ((change.what & UserChangeNormal) != 0 && !WellFormed(change.normal)) return ERROR_INVALID_PARAMETER;
  if ((change.what & UserChangeState) != 0 && change.showState != SW_SHOWNORMAL &&
      change.showState != SW_SHOWMINIMIZED && change.showState != SW_SHOWMAXIMIZED) {
    return ERROR_INVALID_PARAMETER;
  }
  PlaceBefore before = PlaceBeforeOf(*w);  // painting: what the change exposes
  if ((change.what & UserChangeZOrder) != 0 && !w->messageOnly) {
    HWND after = change.insertAfter;
    bool special = after == HWND_TOP || after == HWND_BOTTOM || after == HWND_TOPMOST || after == HWND_NOTOPMOST;
    if (!special) {
      Window* sibling = FindLocked(after);
      if (sibling == nullptr) return ERROR_INVALID_WINDOW_HANDLE;
      if (sibling->parent != w->parent || sibling->messageOnly) return ERROR_INVALID_PARAMETER;
    }
    if (after != hwnd) PlaceInZOrderLocked(*w, after, change.ownerZOrder != 0);
  }
  if ((change.what & UserChangeRects) != 0) {
    w->window = change.window;
    w->client = change.client;
  }
  if ((change.what & UserChangeNormal) != 0) w->normal = change.normal;
  if ((change.what & UserChangeMinMaxPositions) != 0) {
    w->minPosition = change.minPosition;
    w->maxPosition = change.maxPosition;
  }
  if ((change.what & UserChangeState) != 0) {
    w->showState = change.showState;
    w->style &= ~(WS_MINIMIZE | WS_MAXIMIZE);
    if (change.showState == SW_SHOWMINIMIZED) w->style |= WS_MINIMIZE;
    if (change.showState == SW_SHOWMAXIMIZED) w->style |= WS_MAXIMIZE;
  }
  if ((change.what & UserChangeFlags) != 0) w->placeFlags = change.flags;
  if ((change.what & UserChangeShow) != 0) w->style |= WS_VISIBLE;
  if ((change.what & UserChangeHide) != 0) w->style &= ~WS_VISIBLE;
  PublishLocked(*w);
  RepaintAfterPlaceChangeLocked(*w, before, change.positionFlags);
  return ERROR_SUCCESS;
}

DWORD WindowStation::Activation(ULONG kind, bool set, HWND hwnd, HWND* previous) {
  std::shared_ptr<ThreadQueue> queue = CurrentQueue();
  std::lock_guard<std::mutex> guard(lock_);
  HWND* record = kind == UserActivationActive   ? &queue->active
                 : kind == UserActivationFocus  ? &queue->focus
                 : kind == UserActivationForeground ? &foreground_
                                                    : nullptr;
  if (record == nullptr) return ERROR_INVALID_PARAMETER;
  *previous = *record;
  if (!set) return ERROR_SUCCESS;
  if (hwnd != nullptr) {
    Window* w = FindLocked(hwnd);
    if (w == nullptr) return ERROR_INVALID_WINDOW_HANDLE;
    // A thread's own records name only its own windows; the foreground is any top-level window.
    if (kind != UserActivationForeground && w->queue != queue) return ERROR_ACCESS_DENIED;
    if (kind != UserActivationFocus && !w->TopLevel()) return ERROR_INVALID_PARAMETER;
  }
  *record = hwnd;
  return ERROR_SUCCESS;
}

DWORD WindowStation::SetParent(HWND hwnd, HWND parent, HWND* previous) {
  std::lock_guard<std::mutex> guard(lock_);
  Window* w = FindLocked(hwnd);
  if (w == nullptr) return ERROR_INVALID_WINDOW_HANDLE;
  if (w->messageOnly) return ERROR_INVALID_PARAMETER;
  if (w->processId != CallerProcessId()) return ERROR_ACCESS_DENIED;
  Window* newParent = parent != nullptr ? FindLocked(parent) : nullptr;
  if (parent != nullptr && newParent == nullptr) return ERROR_INVALID_WINDOW_HANDLE;
  if (parent != nullptr && (newParent->messageOnly || IsWithin(parent, hwnd))) return ERROR_INVALID_PARAMETER;
  *previous = w->parent;
  POINT from = ClientOriginLocked(*w);
  std::erase(SiblingsLocked(*w), hwnd);
  w->parent = parent;
  if (parent != nullptr) w->owner = nullptr;
  POINT to = ClientOriginLocked(*w);
  LONG dx = from.x - to.x;
  LONG dy = from.y - to.y;
  w->window = Offset(w->window, dx, dy);
  w->client = Offset(w->client, dx, dy);
  w->normal = Offset(w->normal, dx, dy);
  if (parent != nullptr) {
    newParent->children.insert(newParent->children.begin(), hwnd);
  } else {
    PlaceInZOrderLocked(*w, HWND_TOP, false);
  }
  PublishLocked(*w);
  return ERROR_SUCCESS;
}

DWORD WindowStation::Prop(ULONG operation, HWND hwnd, const USER_CLASS_NAME& name, HANDLE value, HANDLE* result) {
  std::lock_guard<std::mutex> guard(lock_);
  *result = nullptr;
  Window* w = FindLocked(hwnd);
  if (w == nullptr) return ERROR_INVALID_WINDOW_HANDLE;
  if (operation != UserPropGet && w->processId != CallerProcessId()) return ERROR_ACCESS_DENIED;
  std::u16string key = PropKey(name);
  if (key.empty()) return ERROR_INVALID_PARAMETER;
  auto found = std::find_if(w->props.begin(), w->props.end(),
                            [&](const auto& prop) { return CompareTextInsensitive(prop.first, key) == 0; });
  if (found != w->props.end()) *result = found->second;
  switch (operation) {
    case UserPropSet:
      if (found != w->props.end()) found->second = value;
      else w->props.emplace_back(std::move(key), value);
      return ERROR_SUCCESS;
    case UserPropGet:
      return found != w->props.end() ? ERROR_SUCCESS : ERROR_NOT_FOUND;
    case UserPropRemove:
      if (found == w->props.end()) return ERROR_NOT_FOUND;
      w->props.erase(found);
      return ERROR_SUCCESS;
    default:
      return ERROR_INVALID_PARAMETER;
  }
}

DWORD WindowStation::ListProps(HWND hwnd, std::vector<USER_PROP_ENTRY>* props) {
  std::lock_guard<std::mutex> guard(lock_);
  Window* w = FindLocked(hwnd);
  if (w == nullptr) return ERROR_INVALID_WINDOW_HANDLE;
  for (const auto& [key, value] : w->props) {
    USER_PROP_ENTRY entry{};
    CopyText(entry.name.name, std::size(entry.name.name), key);
    entry.name.present = 1;
    entry.value = value;
    props->push_back(entry);
  }
  return ERROR_SUCCESS;
}

void WindowStation::SetScreenSize(LONG width, LONG height) {
  std::lock_guard<std::mutex> guard(lock_);
  screen_ = SIZE{width, height};
  layout_ = ScreenLayout{};
  layout_.primary = screen_;
  layout_.virtualScreen = RECT{0, 0, width, height};
}

void WindowStation::SetScreenLayout(const ScreenLayout& layout) {
  std::lock_guard<std::mutex> guard(lock_);
  layout_ = layout;
  screen_ = layout.primary;
}

namespace {

bool Meets(const RECT& a, const RECT& b) {
  return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

}  // namespace

void WindowStation::BringWindowsBack(RECT gone, const std::vector<RECT>& monitors, RECT primary) {
  std::lock_guard<std::mutex> guard(lock_);
  for (HWND hwnd : topLevel_) {
    Window* w = FindLocked(hwnd);
    if (w == nullptr || !Meets(w->window, gone)) continue;
    if (std::any_of(monitors.begin(), monitors.end(), [&](const RECT& m) { return Meets(w->window, m); })) continue;
    const LONG width = w->window.right - w->window.left, height = w->window.bottom - w->window.top;
    const LONG x = primary.left + std::clamp<LONG>(w->window.left - gone.left, 0, std::max<LONG>(0, primary.right - primary.left - width));
    const LONG y = primary.top + std::clamp<LONG>(w->window.top - gone.top, 0, std::max<LONG>(0, primary.bottom - primary.top - height));
    const LONG dx = x - w->window.left, dy = y - w->window.top;
    w->window = Offset(w->window, dx, dy);
    w->client = Offset(w->client, dx, dy);
    w->normal = Offset(w->normal, dx, dy);
    PublishLocked(*w);
  }
}

ScreenLayout WindowStation::Layout() {
  std::lock_guard<std::mutex> guard(lock_);
  return layout_;
}

SIZE WindowStation::ScreenSize() {
  std::lock_guard<std::mutex> guard(lock_);
  return screen_;
}

}  // namespace platform::win32::user32
