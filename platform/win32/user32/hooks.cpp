#include "hooks.h"

#include <array>
#include <atomic>
#include <map>
#include <mutex>
#include <vector>

#include "../../base/winerror.h"
#include "../kernel32/thread_identity.h"
#include "call_failure.h"
#include "hook_calls.h"

namespace platform::win32::user32 {
namespace {

struct OwnHook {
  INT type = 0;
  HOOKPROC proc = nullptr;
  DWORD threadId = 0;  // the one thread whose chain holds it; 0: every thread of the process
};

// The procedures of this process's hooks; the station keeps which thread each is on and drops it
// when that thread ends.
struct OwnHooks {
  std::mutex lock;
  std::map<HHOOK, OwnHook> hooks;
  // Hooks of each in-process kind installed and not removed, for every thread and for one thread
  // each: a thread with none of a kind for every thread nor for itself has no chain of it to ask
  // the station for. A thread's chains hold only this process's hooks. Kinds outside the tables
  // share their last slot.
  std::array<std::atomic<int>, 16> everyThread{};
  std::array<std::atomic<int>, 16> oneThread{};
  std::map<std::pair<DWORD, size_t>, int> ofThread;  // under the lock: one-thread hooks by thread and slot

  static size_t SlotOf(INT type) {
    constexpr size_t kSlots = 16;
    return type >= 0 && static_cast<size_t>(type) < kSlots - 1 ? static_cast<size_t>(type) : kSlots - 1;
  }

  // Under the lock.
  void Count(const OwnHook& hook, int change) {
    const size_t slot = SlotOf(hook.type);
    if (hook.threadId == 0) {
      everyThread[slot] += change;
      return;
    }
    oneThread[slot] += change;
    int& count = ofThread[{hook.threadId, slot}];
    count += change;
    if (count == 0) ofThread.erase({hook.threadId, slot});
  }

  // Whether the calling thread may have a chain of `type`.
  bool MayHaveChain(INT type) {
    const size_t slot = SlotOf(type);
    if (everyThread[slot].load() != 0) return true;
    if (oneThread[slot].load() == 0) return false;
    std::lock_guard<std::mutex> guard(lock);
    return ofThread.count({GetCurrentThreadId(), slot}) != 0;
  }
};

OwnHooks& Own() {
  static OwnHooks own;
  return own;
}

bool LowLevel(INT type) { return type == WH_KEYBOARD_LL || type == WH_MOUSE_LL; }

bool Lookup(HHOOK hook, OwnHook* found) {
  std::lock_guard<std::mutex> guard(Own().lock);
  auto it = Own().hooks.find(hook);
  if (it == Own().hooks.end()) return false;
  *found = it->second;
  return true;
}

// The calling thread's chain of `type` as the station has it, newest first.
std::vector<HHOOK> ChainOf(INT type) {
  USER_HOOK_ARGS in{};
  in.type = type;
  USER_HOOK_ARGS out{};
  if (NtUserHook(UserHookChain, &in, &out) != ERROR_SUCCESS) return {};
  return std::vector<HHOOK>(out.chain, out.chain + out.count);
}

// Calls the first hook of `chain` from position `from` whose procedure this process has.
LRESULT CallFrom(const std::vector<HHOOK>& chain, size_t from, INT code, WPARAM wParam, LPARAM lParam) {
  for (size_t i = from; i < chain.size(); ++i) {
    OwnHook hook;
    if (Lookup(chain[i], &hook)) return hook.proc(code, wParam, lParam);
  }
  return 0;
}

}  // namespace

LRESULT CallThreadHooks(INT type, INT code, WPARAM wParam, LPARAM lParam) {
  if (!Own().MayHaveChain(type)) return 0;
  return CallFrom(ChainOf(type), 0, code, wParam, lParam);
}

bool CbtPrevents(INT code, WPARAM wParam, LPARAM lParam) { return CallThreadHooks(WH_CBT, code, wParam, lParam) != 0; }

LRESULT CallLowLevelHook(HHOOK hook, WPARAM message, void* event) {
  OwnHook own;
  if (!Lookup(hook, &own) || !LowLevel(own.type)) return 0;
  return own.proc(HC_ACTION, message, reinterpret_cast<LPARAM>(event));
}

}  // namespace platform::win32::user32

namespace user32 = platform::win32::user32;

extern "C" {

HHOOK WINAPI SetWindowsHookExW(INT idHook, HOOKPROC proc, HINSTANCE, DWORD threadId) {
  if (proc == nullptr) return user32::FailWith(ERROR_INVALID_FILTER_PROC, static_cast<HHOOK>(nullptr));
  USER_HOOK_ARGS in{};
  in.type = idHook;
  in.threadId = threadId;
  USER_HOOK_ARGS out{};
  NTSTATUS error = NtUserHook(UserHookInstall, &in, &out);
  if (error != ERROR_SUCCESS) return user32::FailWith(static_cast<DWORD>(error), static_cast<HHOOK>(nullptr));
  user32::OwnHooks& own = user32::Own();
  std::lock_guard<std::mutex> guard(own.lock);
  const user32::OwnHook hook{idHook, proc, threadId};
  own.hooks[out.hook] = hook;
  if (!user32::LowLevel(idHook)) own.Count(hook, 1);
  return out.hook;
}

BOOL WINAPI UnhookWindowsHookEx(HHOOK hook) {
  USER_HOOK_ARGS in{};
  in.hook = hook;
  USER_HOOK_ARGS out{};
  NTSTATUS error = NtUserHook(UserHookRemove, &in, &out);
  user32::OwnHooks& own = user32::Own();
  {
    std::lock_guard<std::mutex> guard(own.lock);
    auto it = own.hooks.find(hook);
    if (it != own.hooks.end()) {
      if (!user32::LowLevel(it->second.type)) own.Count(it->second, -1);
      own.hooks.erase(it);
    }
  }
  return error == ERROR_SUCCESS ? TRUE : user32::FailWith(static_cast<DWORD>(error), FALSE);
}

LRESULT WINAPI CallNextHookEx(HHOOK hook, INT code, WPARAM wParam, LPARAM lParam) {
  user32::OwnHook own;
  // The station offers low-level events to each hook itself.
  if (!user32::Lookup(hook, &own) || user32::LowLevel(own.type)) return 0;
  std::vector<HHOOK> chain = user32::ChainOf(own.type);
  for (size_t i = 0; i < chain.size(); ++i) {
    if (chain[i] == hook) return user32::CallFrom(chain, i + 1, code, wParam, lParam);
  }
  return 0;
}
}
