// A critical section held for one scope.
#pragma once

#include <windows.h>

class TdftLockHold {
 public:
  explicit TdftLockHold(CRITICAL_SECTION& lock) : m_lock(lock) { EnterCriticalSection(&m_lock); }
  ~TdftLockHold() { LeaveCriticalSection(&m_lock); }
  TdftLockHold(const TdftLockHold&) = delete;
  TdftLockHold& operator=(const TdftLockHold&) = delete;

 private:
  CRITICAL_SECTION& m_lock;
};
