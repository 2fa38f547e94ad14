// A critical section held for one scope.
#pragma once

#include <windows.h>

namespace tdap {

class LockHold {
 public:
  explicit LockHold(CRITICAL_SECTION& lock) : m_lock(lock) { EnterCriticalSection(&m_lock); }
  ~LockHold() { LeaveCriticalSection(&m_lock); }
  LockHold(const LockHold&) = delete;
  LockHold& operator=(const LockHold&) = delete;

 private:
  CRITICAL_SECTION& m_lock;
};

}  // namespace tdap
