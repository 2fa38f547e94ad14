// The station's system calls of input as they arrive from a program process (input_calls.h):
// what each reads is copied in and checked, the call runs on the copies, and what it wrote goes
// back. Every record a call writes must be there: a null pointer fails the call.
#include <cstring>
#include <vector>

#include "../../base/winerror.h"
#include "../../kernel/syscall_adapter.h"
#include "../../kernel/syscall_server.h"
#include "hook_calls.h"
#include "input_calls.h"

namespace platform::win32::user32 {
namespace {

using kernel::ArgHandle;
using kernel::ArgUlong;
using kernel::CallerBuffer;
using kernel::CallerIn;
using kernel::CallerMemory;
using kernel::CallerOut;
using kernel::SyscallArguments;
using syscall_wire::Number;

// More events than this in one SendInput are refused.
constexpr ULONG kMaxEventsPerCall = 4096;

HWND ArgWindow(uint64_t value) { return static_cast<HWND>(ArgHandle(value)); }

NTSTATUS Missing() { return static_cast<NTSTATUS>(ERROR_INVALID_PARAMETER); }

template <typename T>
NTSTATUS ProbeOut(const CallerMemory& caller, CallerOut<T>& out) {
  if (out.Get() == nullptr) return Missing();
  return out.Probe(caller);
}

template <typename T>
NTSTATUS Deliver(const CallerMemory& caller, NTSTATUS result, const CallerOut<T>& out) {
  NTSTATUS stored = out.StoreBack(caller);
  return NT_SUCCESS(stored) ? result : stored;
}

template <typename T>
NTSTATUS LoadIn(const CallerMemory& caller, uint64_t address, CallerIn<T>* in) {
  NTSTATUS status = in->Load(caller, address);
  if (NT_SUCCESS(status) && in->Get() == nullptr) return Missing();
  return status;
}

NTSTATUS SendInput(const CallerMemory& caller, const SyscallArguments& a) {
  ULONG count = ArgUlong(a[1]);
  CallerOut<ULONG> accepted(a[2]);
  if (count > kMaxEventsPerCall) return Missing();
  NTSTATUS status = ProbeOut(caller, accepted);
  if (status != STATUS_SUCCESS) return status;
  CallerBuffer events;
  status = events.Load(caller, a[0], static_cast<size_t>(count) * sizeof(INPUT));
  if (status != STATUS_SUCCESS) return status;
  if (count != 0 && events.Get() == nullptr) return Missing();
  // Copied into aligned records before the station reads them.
  std::vector<INPUT> copy(count);
  if (count != 0) std::memcpy(copy.data(), events.Get(), count * sizeof(INPUT));
  return Deliver(caller, NtUserSendInput(copy.data(), count, accepted.Get()), accepted);
}

NTSTATUS KeyState(const CallerMemory& caller, const SyscallArguments& a) {
  CallerOut<SHORT> state(a[2]);
  NTSTATUS status = ProbeOut(caller, state);
  if (status != STATUS_SUCCESS) return status;
  return Deliver(caller, NtUserKeyState(ArgUlong(a[0]), ArgUlong(a[1]), state.Get()), state);
}

NTSTATUS KeyboardState(const CallerMemory& caller, const SyscallArguments& a) {
  bool set = ArgUlong(a[0]) != 0;
  CallerBuffer keys;
  NTSTATUS status = set ? keys.Load(caller, a[1], 256) : keys.LoadForOutput(caller, a[1], 256);
  if (status != STATUS_SUCCESS) return status;
  if (keys.Get() == nullptr) return Missing();
  NTSTATUS result = NtUserKeyboardState(set ? 1 : 0, static_cast<BYTE*>(keys.Get()));
  if (set || result != ERROR_SUCCESS) return result;
  status = keys.StoreBack(caller, 256);
  return status != STATUS_SUCCESS ? status : result;
}

NTSTATUS Cursor(const CallerMemory& caller, const SyscallArguments& a) {
  CallerIn<USER_CURSOR_ARGS> in;
  CallerOut<USER_CURSOR_ARGS> out(a[2]);
  NTSTATUS status = LoadIn(caller, a[1], &in);
  if (status == STATUS_SUCCESS) status = ProbeOut(caller, out);
  if (status != STATUS_SUCCESS) return status;
  return Deliver(caller, NtUserCursor(ArgUlong(a[0]), in.Get(), out.Get()), out);
}

NTSTATUS TouchScreen(const CallerMemory& caller, const SyscallArguments& a) {
  CallerIn<USER_TOUCH_ARGS> in;
  CallerOut<USER_TOUCH_ARGS> out(a[2]);
  NTSTATUS status = LoadIn(caller, a[1], &in);
  if (status == STATUS_SUCCESS) status = ProbeOut(caller, out);
  if (status != STATUS_SUCCESS) return status;
  return Deliver(caller, NtUserTouchScreen(ArgUlong(a[0]), in.Get(), out.Get()), out);
}

NTSTATUS Capture(const CallerMemory& caller, const SyscallArguments& a) {
  CallerOut<HWND> previous(a[2]);
  NTSTATUS status = ProbeOut(caller, previous);
  if (status != STATUS_SUCCESS) return status;
  return Deliver(caller, NtUserCapture(ArgUlong(a[0]), ArgWindow(a[1]), previous.Get()), previous);
}

NTSTATUS WindowFromPoint(const CallerMemory& caller, const SyscallArguments& a) {
  CallerIn<USER_POINT_QUERY> query;
  CallerOut<HWND> found(a[1]);
  NTSTATUS status = LoadIn(caller, a[0], &query);
  if (status == STATUS_SUCCESS) status = ProbeOut(caller, found);
  if (status != STATUS_SUCCESS) return status;
  return Deliver(caller, NtUserWindowFromPoint(query.Get(), found.Get()), found);
}

NTSTATUS TrackMouse(const CallerMemory& caller, const SyscallArguments& a) {
  CallerIn<TRACKMOUSEEVENT> in;
  CallerOut<TRACKMOUSEEVENT> out(a[1]);
  NTSTATUS status = LoadIn(caller, a[0], &in);
  if (status == STATUS_SUCCESS) status = ProbeOut(caller, out);
  if (status != STATUS_SUCCESS) return status;
  return Deliver(caller, NtUserTrackMouse(in.Get(), out.Get()), out);
}

NTSTATUS InputSetting(const CallerMemory& caller, const SyscallArguments& a) {
  CallerOut<ULONG> current(a[3]);
  NTSTATUS status = ProbeOut(caller, current);
  if (status != STATUS_SUCCESS) return status;
  return Deliver(caller, NtUserInputSetting(ArgUlong(a[0]), ArgUlong(a[1]), ArgUlong(a[2]), current.Get()), current);
}

NTSTATUS Foreground(const CallerMemory& caller, const SyscallArguments& a) {
  CallerOut<ULONG> answer(a[3]);
  NTSTATUS status = ProbeOut(caller, answer);
  if (status != STATUS_SUCCESS) return status;
  return Deliver(caller, NtUserForeground(ArgUlong(a[0]), ArgWindow(a[1]), ArgUlong(a[2]), answer.Get()), answer);
}

NTSTATUS AttachThreadInput(const CallerMemory&, const SyscallArguments& a) {
  return NtUserAttachThreadInput(ArgUlong(a[0]), ArgUlong(a[1]), ArgUlong(a[2]));
}

NTSTATUS Hook(const CallerMemory& caller, const SyscallArguments& a) {
  CallerIn<USER_HOOK_ARGS> in;
  NTSTATUS status = LoadIn(caller, a[1], &in);
  if (status != STATUS_SUCCESS) return status;
  CallerOut<USER_HOOK_ARGS> out(a[2]);
  status = ProbeOut(caller, out);
  if (status != STATUS_SUCCESS) return status;
  return Deliver(caller, NtUserHook(ArgUlong(a[0]), in.Get(), out.Get()), out);
}

NTSTATUS HotKey(const CallerMemory&, const SyscallArguments& a) {
  return NtUserHotKey(ArgUlong(a[0]), ArgWindow(a[1]), static_cast<INT>(ArgUlong(a[2])), ArgUlong(a[3]),
                      ArgUlong(a[4]));
}

void AddInputSyscalls(kernel::SyscallTable& table) {
  table.Add(Number::NtUserSendInput, SendInput);
  table.Add(Number::NtUserKeyState, KeyState);
  table.Add(Number::NtUserKeyboardState, KeyboardState);
  table.Add(Number::NtUserCursor, Cursor);
  table.Add(Number::NtUserCapture, Capture);
  table.Add(Number::NtUserTouchScreen, TouchScreen);
  table.Add(Number::NtUserWindowFromPoint, WindowFromPoint);
  table.Add(Number::NtUserTrackMouse, TrackMouse);
  table.Add(Number::NtUserInputSetting, InputSetting);
  table.Add(Number::NtUserForeground, Foreground);
  table.Add(Number::NtUserAttachThreadInput, AttachThreadInput);
  table.Add(Number::NtUserHook, Hook);
  table.Add(Number::NtUserHotKey, HotKey);
}

struct Registration {
  Registration() { kernel::AddSyscallFamily(AddInputSyscalls); }
} registration;

}  // namespace
}  // namespace platform::win32::user32
