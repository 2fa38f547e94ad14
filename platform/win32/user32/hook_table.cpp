#include "hook_table.h"

#include <algorithm>

#include "../../base/winerror.h"
#include "hot_keys.h"

namespace platform::win32::user32 {

HHOOK HookTable::Install(INT type, const std::shared_ptr<ThreadQueue>& queue, DWORD threadId) {
  HookRecord record{reinterpret_cast<HHOOK>(nextHook_), type, queue, threadId};
  // Handles are never reused, so a stale one never names another program's hook.
  nextHook_ += 4;
  hooks_.push_back(record);
  return record.handle;
}

bool HookTable::Remove(HHOOK hook, DWORD processId) {
  return std::erase_if(hooks_, [&](const HookRecord& h) {
           return h.handle == hook && h.queue->ProcessId() == processId;
         }) > 0;
}

const HookRecord* HookTable::Find(HHOOK hook) const {
  auto it = std::find_if(hooks_.begin(), hooks_.end(), [&](const HookRecord& h) { return h.handle == hook; });
  return it == hooks_.end() ? nullptr : &*it;
}

std::vector<HHOOK> HookTable::LowLevelChain(INT type) const {
  std::vector<HHOOK> chain;
  for (auto it = hooks_.rbegin(); it != hooks_.rend(); ++it) {
    if (it->type == type) chain.push_back(it->handle);
  }
  return chain;
}

std::vector<HHOOK> HookTable::ThreadChain(INT type, DWORD threadId, DWORD processId) const {
  std::vector<HHOOK> chain;
  for (auto it = hooks_.rbegin(); it != hooks_.rend(); ++it) {
    if (it->type != type || it->queue->ProcessId() != processId) continue;
    if (it->threadId == 0 || it->threadId == threadId) chain.push_back(it->handle);
  }
  return chain;
}

DWORD HookTable::RegisterHotKey(const HotKey& key) {
  if (HotKeyOf(key.modifiers & ~MOD_NOREPEAT, key.vk) != nullptr) return ERROR_HOTKEY_ALREADY_REGISTERED;
  hotKeys_.push_back(key);
  return ERROR_SUCCESS;
}

bool HookTable::UnregisterHotKey(HWND hwnd, const ThreadQueue* queue, INT id) {
  return std::erase_if(hotKeys_, [&](const HotKey& k) {
           return k.id == id && k.hwnd == hwnd && (hwnd != nullptr || k.queue.get() == queue);
         }) > 0;
}

const HotKey* HookTable::HotKeyOf(UINT modifiers, UINT vk) const {
  for (const HotKey& k : hotKeys_) {
    if ((k.modifiers & ~MOD_NOREPEAT) == modifiers && k.vk == vk) return &k;
  }
  return nullptr;
}

void HookTable::ForgetThread(const ThreadQueue* queue) {
  std::erase_if(hooks_, [&](const HookRecord& h) { return h.queue.get() == queue; });
  std::erase_if(hotKeys_, [&](const HotKey& k) { return k.queue.get() == queue; });
}

void HookTable::ForgetWindow(HWND hwnd) {
  std::erase_if(hotKeys_, [&](const HotKey& k) { return k.hwnd == hwnd; });
}

}  // namespace platform::win32::user32
