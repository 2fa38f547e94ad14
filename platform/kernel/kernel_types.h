// Types and calling annotations shared by the kernel services that drivers call.
#pragma once

#include "../base/ntstatus.h"
#include "../base/windows_types.h"

#define NTKERNELAPI
#define NTSYSAPI
#ifndef FORCEINLINE
#define FORCEINLINE inline __attribute__((always_inline))
#endif

typedef UCHAR KIRQL;
typedef KIRQL* PKIRQL;
typedef CHAR CCHAR;
typedef CCHAR KPROCESSOR_MODE;
typedef ULONG ACCESS_MASK;
typedef ULONG_PTR KAFFINITY;
typedef const char16_t* PCWCH;

enum _MODE { KernelMode = 0, UserMode = 1, MaximumMode = 2 };
typedef enum _MODE MODE;

typedef enum _KWAIT_REASON {
  Executive = 0,
  FreePage = 1,
  PageIn = 2,
  PoolAllocation = 3,
  DelayExecution = 4,
  Suspended = 5,
  UserRequest = 6,
  WrExecutive = 7,
} KWAIT_REASON;

typedef enum _WAIT_TYPE { WaitAll = 0, WaitAny = 1 } WAIT_TYPE;
