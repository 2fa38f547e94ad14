// A critical section held for a scope (or until Leave).
#pragma once

#include <windows.h>

namespace tdit {

class LockHold {
 public:
  explicit LockHold(CRITICAL_SECTION* lock) : m_lock(lock) { EnterCriticalSection(m_lock); }
  ~LockHold() { Leave(); }
  void Leave() {
    if (m_lock != nullptr) LeaveCriticalSection(m_lock);
    m_lock = nullptr;
  }
  LockHold(const LockHold&) = delete;
  LockHold& operator=(const LockHold&) = delete;

 private:
  CRITICAL_SECTION* m_lock;
};

}  // namespace tdit
