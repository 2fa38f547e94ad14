// Flags that one thread sets and others read without a lock: a LONG stored with release order and
// loaded with acquire order, so what the setter wrote before is seen by a reader that sees the flag.
#pragma once

#include <windows.h>

inline bool IsSet(const volatile LONG& flag) { return __atomic_load_n(&flag, __ATOMIC_ACQUIRE) != 0; }
inline void Set(volatile LONG& flag, LONG value) { __atomic_store_n(&flag, value, __ATOMIC_RELEASE); }
