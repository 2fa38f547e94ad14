// The station's hooks and hot keys: the records (hook_table.h), the offer of each input event to
// the low-level hooks before it is routed (hooks.h), and hot keys taken out of the keyboard's
// input (hot_keys.h).
#include <algorithm>
#include <cstring>

#include "../../base/platform_clock.h"
#include "../../base/winerror.h"
#include "hot_keys.h"
#include "window_station.h"

namespace platform::win32::user32 {
namespace {

ULONGLONG NowMs() { return PlatformClock::MonotonicMilliseconds(); }

bool LowLevel(INT type) { return type == WH_KEYBOARD_LL || type == WH_MOUSE_LL; }
bool ThreadHookType(INT type) {
  return type == WH_GETMESSAGE || type == WH_CALLWNDPROC || type == WH_CALLWNDPROCRET || type == WH_CBT;
}

template <class Record>
std::vector<BYTE> BytesOf(const Record& record) {
  std::vector<BYTE> bytes(sizeof record);
  std::memcpy(bytes.data(), &record, sizeof record);
  return bytes;
}

}  // namespace

DWORD WindowStation::Hook(ULONG operation, const USER_HOOK_ARGS& in, USER_HOOK_ARGS* out) {
  std::shared_ptr<ThreadQueue> queue = CurrentQueue();
  std::lock_guard<std::mutex> guard(lock_);
  *out = USER_HOOK_ARGS{};
  switch (operation) {
    case UserHookInstall: {
      if (!LowLevel(in.type) && !ThreadHookType(in.type)) return ERROR_INVALID_HOOK_FILTER;
      if (LowLevel(in.type) && in.threadId != 0) return ERROR_GLOBAL_ONLY_HOOK;
      if (in.threadId != 0) {
        auto target = queues_.find(in.threadId);
        // A thread of another program would need the procedure's module loaded there.
        if (target != queues_.end() && target->second->ProcessId() != queue->ProcessId()) {
          return ERROR_HOOK_NEEDS_HMOD;
        }
        if (target == queues_.end() && in.threadId != queue->ThreadId()) return ERROR_INVALID_PARAMETER;
      }
      out->hook = hooks_.Install(in.type, queue, in.threadId);
      return ERROR_SUCCESS;
    }
    case UserHookRemove:
      return hooks_.Remove(in.hook, queue->ProcessId()) ? ERROR_SUCCESS : ERROR_INVALID_HOOK_HANDLE;
    case UserHookChain: {
      std::vector<HHOOK> chain = hooks_.ThreadChain(in.type, queue->ThreadId(), queue->ProcessId());
      out->count = static_cast<ULONG>(std::min<size_t>(chain.size(), kUserHookChainLimit));
      std::copy_n(chain.begin(), out->count, out->chain);
      return ERROR_SUCCESS;
    }
    default:
      return ERROR_INVALID_PARAMETER;
  }
}

void WindowStation::SetLowLevelHookTimeout(ULONGLONG ms) {
  std::lock_guard<std::mutex> guard(lock_);
  lowLevelHookTimeoutMs_ = ms;
}

void WindowStation::ForgetHooksOfThreadLocked(const ThreadQueue& queue) { hooks_.ForgetThread(&queue); }

// ---- the offer to the low-level hooks ----

void WindowStation::OfferToLowLevelHooksLocked(const QueuedInputEvent& event) {
  LowLevelOffer offer;
  offer.event = event;
  bool injected = event.processId != 0;
  if (event.input.type == INPUT_KEYBOARD) {
    const KEYBDINPUT& ki = event.input.ki;
    bool up = (ki.dwFlags & KEYEVENTF_KEYUP) != 0;
    bool unicode = (ki.dwFlags & KEYEVENTF_UNICODE) != 0;
    bool extended = (ki.dwFlags & KEYEVENTF_EXTENDEDKEY) != 0;
    BYTE vk = unicode ? VK_PACKET : SidedKey(static_cast<BYTE>(ki.wVk), ki.wScan, extended);
    bool alt = input_.keys.Down(VK_MENU) || GenericKey(vk) == VK_MENU;
    bool ctrl = input_.keys.Down(VK_CONTROL);
    bool system = GenericKey(vk) == VK_MENU || vk == VK_F10 || (alt && !ctrl);
    offer.message = up ? (system ? WM_SYSKEYUP : WM_KEYUP) : (system ? WM_SYSKEYDOWN : WM_KEYDOWN);
    KBDLLHOOKSTRUCT record{vk, ki.wScan, 0, event.time, ki.dwExtraInfo};
    record.flags = (extended ? LLKHF_EXTENDED : 0) | (injected ? LLKHF_INJECTED : 0) |
                   (alt && !(up && GenericKey(vk) == VK_MENU) ? LLKHF_ALTDOWN : 0) | (up ? LLKHF_UP : 0);
    offer.record = BytesOf(record);
    offer.remaining = hooks_.LowLevelChain(WH_KEYBOARD_LL);
  } else {
    const MOUSEINPUT& mi = event.input.mi;
    offer.message = FirstMouseMessage(mi.dwFlags);
    MSLLHOOKSTRUCT record{PointerAfterLocked(mi), static_cast<DWORD>(mi.mouseData), injected ? LLMHF_INJECTED : 0,
                          event.time, mi.dwExtraInfo};
    if (offer.message == WM_MOUSEWHEEL || offer.message == WM_MOUSEHWHEEL) {
      record.mouseData = static_cast<DWORD>(mi.mouseData) << 16;
    }
    offer.record = BytesOf(record);
    offer.remaining = hooks_.LowLevelChain(WH_MOUSE_LL);
  }
  offer_ = std::move(offer);
}

bool WindowStation::SettleOfferLocked() {
  LowLevelOffer& offer = *offer_;
  if (offer.call != nullptr) {
    bool done = offer.call->state == SentMessage::State::Done;
    if (!done && NowMs() < offer.deadlineMs) return false;
    // Past its time: a call not yet started is taken back, one running finishes unobserved.
    if (!done) offer.callQueue->Withdraw(offer.call);
    bool swallowed = done && offer.call->answered && offer.call->result != 0;
    offer.call.reset();
    offer.callQueue.reset();
    if (swallowed) {
      input_.Routed(offer.event.sequence);
      offer_.reset();
      return true;
    }
  }
  if (AskNextLowLevelHookLocked()) return false;
  QueuedInputEvent event = offer.event;
  offer_.reset();
  RouteEventLocked(event);
  return true;
}

bool WindowStation::AskNextLowLevelHookLocked() {
  LowLevelOffer& offer = *offer_;
  while (!offer.remaining.empty()) {
    HHOOK handle = offer.remaining.front();
    offer.remaining.erase(offer.remaining.begin());
    const HookRecord* hook = hooks_.Find(handle);
    if (hook == nullptr || !hook->queue->Alive()) continue;
    auto call = std::make_shared<SentMessage>();
    call->id = nextSent_++;
    call->message = static_cast<UINT>(offer.message);
    call->wParam = offer.message;
    call->lParam = reinterpret_cast<LPARAM>(handle);
    call->data = offer.record;
    call->dataKind = UserDataLowLevelHook;
    offer.call = call;
    offer.callQueue = hook->queue;
    offer.deadlineMs = NowMs() + lowLevelHookTimeoutMs_;
    hook->queue->Queue(call);
    // Waiting threads look again, now with the call's deadline to wake for.
    for (const auto& [thread, queue] : queues_) queue->wake.notify_all();
    input_.finished.notify_all();
    return true;
  }
  return false;
}

ULONGLONG WindowStation::OfferDeadlineLocked() const {
  return offer_.has_value() && offer_->call != nullptr ? offer_->deadlineMs : 0;
}

// ---- hot keys ----

DWORD WindowStation::HotKey(ULONG operation, HWND hwnd, INT id, UINT modifiers, UINT vk) {
  std::shared_ptr<ThreadQueue> queue = CurrentQueue();
  std::lock_guard<std::mutex> guard(lock_);
  if (hwnd != nullptr) {
    Window* window = FindLocked(hwnd);
    if (window == nullptr) return ERROR_INVALID_WINDOW_HANDLE;
    if (window->queue != queue) return ERROR_WINDOW_OF_OTHER_THREAD;
  }
  if (operation == UserHotKeyUnregister) {
    return hooks_.UnregisterHotKey(hwnd, queue.get(), id) ? ERROR_SUCCESS : ERROR_HOTKEY_NOT_REGISTERED;
  }
  if (operation != UserHotKeyRegister) return ERROR_INVALID_PARAMETER;
  constexpr UINT kKnown = MOD_ALT | MOD_CONTROL | MOD_SHIFT | MOD_WIN | MOD_NOREPEAT;
  if ((modifiers & ~kKnown) != 0 || vk == 0 || vk > 0xFE) return ERROR_INVALID_PARAMETER;
  return hooks_.RegisterHotKey(::platform::win32::user32::HotKey{hwnd, queue, id, modifiers, vk});
}

bool WindowStation::TakeHotKeyLocked(BYTE generic, bool repeat) {
  const KeyStates& k = input_.keys;
  UINT modifiers = (k.Down(VK_MENU) ? MOD_ALT : 0) | (k.Down(VK_CONTROL) ? MOD_CONTROL : 0) |
                   (k.Down(VK_SHIFT) ? MOD_SHIFT : 0) | (k.Down(VK_LWIN) || k.Down(VK_RWIN) ? MOD_WIN : 0);
  const ::platform::win32::user32::HotKey* key = hooks_.HotKeyOf(modifiers, generic);
  if (key == nullptr || !key->queue->Alive()) return false;
  if (repeat && (key->modifiers & MOD_NOREPEAT) != 0) return true;
  MSG m{};
  m.hwnd = key->hwnd;
  m.message = WM_HOTKEY;
  m.wParam = static_cast<WPARAM>(key->id);
  m.lParam = MAKELPARAM(static_cast<WORD>(modifiers), static_cast<WORD>(generic));
  m.time = MessageTime(NowMs());
  m.pt = input_.pointer;
  key->queue->Post(m);
  return true;
}

}  // namespace platform::win32::user32
