// Hooks: procedures a program puts in the way of input, messages and window changes.
//
// Low-level hooks (WH_KEYBOARD_LL, WH_MOUSE_LL) are global: the computer's system input queue
// offers each keyboard or mouse event to every low-level hook of its kind, the newest first, before
// the event is routed (input_queue.h). The procedure runs on the thread that installed it, in its
// own process, while that thread takes messages (GetMessageW, PeekMessageW, or waits for a send of
// its own), with HC_ACTION, the message the event makes first (WM_KEYDOWN, WM_SYSKEYUP,
// WM_MOUSEMOVE, WM_LBUTTONDOWN, ...) and a KBDLLHOOKSTRUCT or MSLLHOOKSTRUCT of the event.
// LLKHF_INJECTED / LLMHF_INJECTED mark events that a program sent with SendInput. A non-zero
// answer swallows the event: no hook after it and no window sees it, and the keyboard's state does
// not change. A hook whose thread has not answered within the low-level hook time-out (platform
// clock) is passed over for that event. The station offers the event to each hook in turn, so
// CallNextHookEx of a low-level hook returns 0 at once: what the later hooks decide is theirs.
//
// The other hooks run in the calling process only: WH_GETMESSAGE (a message GetMessageW or
// PeekMessageW hands out, wParam PM_REMOVE or PM_NOREMOVE, lParam the MSG, which the hook may
// change), WH_CALLWNDPROC and WH_CALLWNDPROCRET (around each call of a window procedure by a
// send, SendMessageW, SendMessageTimeoutW and the like, not DispatchMessageW, with a CWPSTRUCT /
// CWPRETSTRUCT; wParam non-zero when the window's own thread sent it) and WH_CBT (HCBT_CREATEWND
// before WM_NCCREATE, HCBT_DESTROYWND, HCBT_ACTIVATE, HCBT_SETFOCUS, HCBT_MINMAX; a non-zero
// answer prevents the action; HCBT_MOVESIZE never comes, as there is no interactive move or size
// loop). `threadId` names one thread of the calling process, or 0 for every thread of it: a hook
// into other processes would need its procedure's module loaded into each of them, which this
// platform does not do, so a thread of another process fails with ERROR_HOOK_NEEDS_HMOD; a thread
// the window station does not know yet (it has made no user32 call) fails with
// ERROR_INVALID_PARAMETER. Hooks go when their thread ends.
#pragma once

#include "input_types.h"

struct HHOOK__;
typedef HHOOK__* HHOOK;
typedef LRESULT (CALLBACK* HOOKPROC)(INT code, WPARAM wParam, LPARAM lParam);

constexpr INT WH_CALLWNDPROC = 4;
constexpr INT WH_CBT = 5;
constexpr INT WH_GETMESSAGE = 3;
constexpr INT WH_CALLWNDPROCRET = 12;
constexpr INT WH_KEYBOARD_LL = 13;
constexpr INT WH_MOUSE_LL = 14;

constexpr INT HC_ACTION = 0;

constexpr INT HCBT_MOVESIZE = 0;
constexpr INT HCBT_MINMAX = 1;
constexpr INT HCBT_CREATEWND = 3;
constexpr INT HCBT_DESTROYWND = 4;
constexpr INT HCBT_ACTIVATE = 5;
constexpr INT HCBT_SETFOCUS = 9;


constexpr DWORD LLKHF_EXTENDED = 0x01;
constexpr DWORD LLKHF_INJECTED = 0x10;
constexpr DWORD LLKHF_ALTDOWN = 0x20;
constexpr DWORD LLKHF_UP = 0x80;
constexpr DWORD LLMHF_INJECTED = 0x01;

typedef struct tagKBDLLHOOKSTRUCT {
  DWORD vkCode;
  DWORD scanCode;
  DWORD flags;
  DWORD time;
  ULONG_PTR dwExtraInfo;
} KBDLLHOOKSTRUCT, *PKBDLLHOOKSTRUCT, *LPKBDLLHOOKSTRUCT;
#ifdef _WIN64
static_assert(sizeof(KBDLLHOOKSTRUCT) == 24);
#endif

typedef struct tagMSLLHOOKSTRUCT {
  POINT pt;
  DWORD mouseData;
  DWORD flags;
  DWORD time;
  ULONG_PTR dwExtraInfo;
} MSLLHOOKSTRUCT, *PMSLLHOOKSTRUCT, *LPMSLLHOOKSTRUCT;
#ifdef _WIN64
static_assert(sizeof(MSLLHOOKSTRUCT) == 32);
#endif

typedef struct tagCWPSTRUCT {
  LPARAM lParam;
  WPARAM wParam;
  UINT message;
  HWND hwnd;
} CWPSTRUCT, *PCWPSTRUCT;

typedef struct tagCWPRETSTRUCT {
  LRESULT lResult;
  LPARAM lParam;
  WPARAM wParam;
  UINT message;
  HWND hwnd;
} CWPRETSTRUCT, *PCWPRETSTRUCT;

typedef struct tagCBT_CREATEWNDW {
  CREATESTRUCTW* lpcs;
  HWND hwndInsertAfter;
} CBT_CREATEWNDW, *LPCBT_CREATEWNDW;

typedef struct tagCBTACTIVATESTRUCT {
  BOOL fMouse;
  HWND hWndActive;
} CBTACTIVATESTRUCT, *LPCBTACTIVATESTRUCT;

extern "C" {
HHOOK WINAPI SetWindowsHookExW(INT idHook, HOOKPROC proc, HINSTANCE module, DWORD threadId);
BOOL WINAPI UnhookWindowsHookEx(HHOOK hook);
LRESULT WINAPI CallNextHookEx(HHOOK hook, INT code, WPARAM wParam, LPARAM lParam);
}

namespace platform::win32::user32 {

// Runs the calling thread's chain of `type` (not a low-level one) from its newest hook; its
// answer, 0 when there is none. Costs no system call while the process has no such hook
// for every thread nor for the calling thread.
LRESULT CallThreadHooks(INT type, INT code, WPARAM wParam, LPARAM lParam);
// WH_CBT: true when a hook prevents the action.
bool CbtPrevents(INT code, WPARAM wParam, LPARAM lParam);

// Runs a low-level hook call the station handed this thread: `hook` is the procedure's handle,
// `event` the KBDLLHOOKSTRUCT or MSLLHOOKSTRUCT. 0 when the hook is not this process's.
LRESULT CallLowLevelHook(HHOOK hook, WPARAM message, void* event);

}  // namespace platform::win32::user32
