// Holds a kernel mutex for the lifetime of a scope. PASSIVE_LEVEL.
#pragma once

#include <wdm.h>

class KernelMutexLock {
 public:
  explicit KernelMutexLock(PKMUTEX mutex) : mutex_(mutex) {
    KeWaitForSingleObject(mutex_, Executive, KernelMode, FALSE, nullptr);
  }
  ~KernelMutexLock() { KeReleaseMutex(mutex_, FALSE); }
  KernelMutexLock(const KernelMutexLock&) = delete;
  KernelMutexLock& operator=(const KernelMutexLock&) = delete;

 private:
  PKMUTEX mutex_;
};
