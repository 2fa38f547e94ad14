#include "hooks.h"

#include <array>
#include <atomic>
#include <map>
#include <mutex>
#include <vector>

#include "../../base/winerror.h"
#include "call_failure.h"
#include "hook_calls.h"

namespace platform::win32::user32 {
namespace {

struct OwnHook {
  INT type = 0;
  HOOKPROC proc = nullptr;
};

// The procedures of this process's hooks; the station keeps which thread each is on and drops it
// when that thread ends.
struct OwnHooks {
  std::mutex lock;
  std::map<HHOOK, OwnHook> hooks;
  // Hooks of each in-process kind installed and not removed: none of a kind means no chain of it
  // to ask the station for. A thread's chains hold only this process's hooks. Kinds outside the
  // table share its last slot.
  std::array<std::atomic<int>, 16> threadHooks{};

  std::atomic<int>& CountOf(INT type) {
    const size_t slot = type >= 0 && static_cast<size_t>(type) < threadHooks.size() - 1 ? static_cast<size_t>(type)
                                                                                         : threadHooks.size() - 1;
    return threadHooks[slot];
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
  if (Own().CountOf(type).load() == 0) return 0;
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
  own.hooks[out.hook] = user32::OwnHook{idHook, proc};
  if (!user32::LowLevel(idHook)) ++own.CountOf(idHook);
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
      if (!user32::LowLevel(it->second.type)) --own.CountOf(it->second.type);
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
