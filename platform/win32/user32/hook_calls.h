// The window station's system calls of hooks and hot keys. Like the other station calls
// (window_station_calls.h) each returns a Win32 error code in its NTSTATUS.
#pragma once

#include "hooks.h"
#include "window_station_calls.h"

// The most hooks a chain query hands back; a longer chain is cut after them.
constexpr ULONG kUserHookChainLimit = 32;

typedef struct _USER_HOOK_ARGS {
  INT type;        // WH_
  DWORD threadId;  // install: the thread hooked (0: every thread of the caller's process)
  HHOOK hook;      // install: the new hook; remove: the hook to remove
  ULONG count;     // chain: how many of `chain` are filled
  HHOOK chain[kUserHookChainLimit];  // chain: the hooks of `type` on the calling thread, newest first
} USER_HOOK_ARGS;

enum USER_HOOK_OPERATION : ULONG { UserHookInstall = 0, UserHookRemove = 1, UserHookChain = 2 };
enum USER_HOT_KEY_OPERATION : ULONG { UserHotKeyRegister = 0, UserHotKeyUnregister = 1 };

extern "C" {
NTSTATUS NtUserHook(ULONG operation, const USER_HOOK_ARGS* in, USER_HOOK_ARGS* out);
// Registers or unregisters the hot key `id` of `hwnd` (null: of the calling thread).
NTSTATUS NtUserHotKey(ULONG operation, HWND hwnd, INT id, UINT modifiers, UINT vk);
}
