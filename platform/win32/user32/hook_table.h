// The station's record of the computer's hooks (hooks.h) and hot keys (hot_keys.h). The window
// station's lock guards it.
#pragma once

#include <memory>
#include <vector>

#include "hooks.h"
#include "thread_queue.h"

namespace platform::win32::user32 {

struct HookRecord {
  HHOOK handle = nullptr;
  INT type = 0;
  std::shared_ptr<ThreadQueue> queue;  // the installing thread's: the procedure runs there
  DWORD threadId = 0;                  // the thread hooked; 0: every thread of the process
};

struct HotKey {
  HWND hwnd = nullptr;  // null: posted to the thread
  std::shared_ptr<ThreadQueue> queue;
  INT id = 0;
  UINT modifiers = 0;  // MOD_ALT | MOD_CONTROL | MOD_SHIFT | MOD_WIN, and MOD_NOREPEAT
  UINT vk = 0;
};

class HookTable {
 public:
  HHOOK Install(INT type, const std::shared_ptr<ThreadQueue>& queue, DWORD threadId);
  // False when there is no such hook or it is another process's.
  bool Remove(HHOOK hook, DWORD processId);
  const HookRecord* Find(HHOOK hook) const;
  // The low-level hooks of `type`, newest first.
  std::vector<HHOOK> LowLevelChain(INT type) const;
  // The hooks of `type` that run on thread `threadId` of process `processId`, newest first.
  std::vector<HHOOK> ThreadChain(INT type, DWORD threadId, DWORD processId) const;

  // ERROR_SUCCESS, or ERROR_HOTKEY_ALREADY_REGISTERED when another registration has the chord.
  DWORD RegisterHotKey(const HotKey& key);
  bool UnregisterHotKey(HWND hwnd, const ThreadQueue* queue, INT id);
  // The hot key of the chord (modifiers without MOD_NOREPEAT), or null.
  const HotKey* HotKeyOf(UINT modifiers, UINT vk) const;

  // The thread ended: its hooks and hot keys go. The window went: its hot keys go.
  void ForgetThread(const ThreadQueue* queue);
  void ForgetWindow(HWND hwnd);

 private:
  std::vector<HookRecord> hooks_;  // newest last
  std::vector<HotKey> hotKeys_;
  ULONG_PTR nextHook_ = 0x30000;
};

}  // namespace platform::win32::user32
