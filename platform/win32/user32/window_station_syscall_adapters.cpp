// The station's system calls as they arrive from a program process: what each reads is copied in
// from the program, the call runs on the copies for the program's thread, and what it wrote goes
// back. The family joins the kernel's table when this library loads, before any program starts.
#include <unistd.h>

#include "../../base/winerror.h"
#include "../../kernel/syscall_adapter.h"
#include "../../kernel/syscall_server.h"
#include "atom_table.h"
#include "window_station_calls.h"

namespace platform::win32::user32 {
namespace {

using kernel::ArgHandle;
using kernel::ArgLong;
using kernel::ArgUlong;
using kernel::CallerBuffer;
using kernel::CallerIn;
using kernel::CallerMemory;
using kernel::CallerOut;
using kernel::CallerText;
using kernel::StoreBackOnSuccess;
using kernel::SyscallArguments;
using syscall_wire::Number;

constexpr size_t kTextLimit = 32768;

HWND ArgWindow(uint64_t value) { return static_cast<HWND>(ArgHandle(value)); }

// Stores `out` back after a call that returned a Win32 error: the value goes back whatever it
// says, as the call wrote it.
template <typename T>
NTSTATUS Deliver(const CallerMemory& caller, NTSTATUS result, const CallerOut<T>& out) {
  NTSTATUS stored = out.StoreBack(caller);
  return NT_SUCCESS(stored) ? result : stored;
}

// A value the call writes must have somewhere to go: a null pointer from a program fails the call
// before it runs, as an access violation.
template <typename T>
NTSTATUS Writable(const CallerMemory& caller, CallerOut<T>& out) {
  if (out.Get() == nullptr) return STATUS_ACCESS_VIOLATION;
  return out.Probe(caller);
}

template <typename T>
NTSTATUS LoadRecord(const CallerMemory& caller, uint64_t address, CallerIn<T>* record) {
  NTSTATUS status = record->Load(caller, address);
  if (NT_SUCCESS(status) && record->Get() == nullptr) return static_cast<NTSTATUS>(ERROR_INVALID_PARAMETER);
  return status;
}

NTSTATUS RegisterMessage(const CallerMemory& caller, const SyscallArguments& a) {
  CallerText name;
  CallerOut<UINT> id(a[1]);
  NTSTATUS status = name.Load(caller, a[0], AtomTable::kMaxNameLength + 1);
  if (!NT_SUCCESS(status)) return status;
  return Deliver(caller, NtUserRegisterMessage(name.Get(), id.Get()), id);
}

NTSTATUS RegisterClass(const CallerMemory& caller, const SyscallArguments& a) {
  CallerIn<USER_CLASS_RECORD> record;
  CallerOut<ATOM> atom(a[1]);
  NTSTATUS status = LoadRecord(caller, a[0], &record);
  if (status == STATUS_SUCCESS) status = Writable(caller, atom);
  if (status != STATUS_SUCCESS) return status;
  return Deliver(caller, NtUserRegisterClass(record.Get(), atom.Get()), atom);
}

NTSTATUS UnregisterClass(const CallerMemory& caller, const SyscallArguments& a) {
  CallerIn<USER_CLASS_NAME> name;
  NTSTATUS status = LoadRecord(caller, a[0], &name);
  if (status != STATUS_SUCCESS) return status;
  return NtUserUnregisterClass(name.Get(), static_cast<HINSTANCE>(ArgHandle(a[1])));
}

NTSTATUS CreateWindow(const CallerMemory& caller, const SyscallArguments& a) {
  CallerIn<USER_WINDOW_CREATE> create;
  CallerOut<HWND> hwnd(a[1]);
  NTSTATUS status = LoadRecord(caller, a[0], &create);
  if (status == STATUS_SUCCESS) status = Writable(caller, hwnd);
  if (status != STATUS_SUCCESS) return status;
  return Deliver(caller, NtUserCreateWindow(create.Get(), hwnd.Get()), hwnd);
}

NTSTATUS BeginDestroyWindow(const CallerMemory& caller, const SyscallArguments& a) {
  CallerOut<ULONG> already(a[1]);
  NTSTATUS status = Writable(caller, already);
  if (status != STATUS_SUCCESS) return status;
  return Deliver(caller, NtUserBeginDestroyWindow(ArgWindow(a[0]), already.Get()), already);
}

NTSTATUS RemoveWindow(const CallerMemory&, const SyscallArguments& a) { return NtUserRemoveWindow(ArgWindow(a[0])); }

// The table's descriptor goes with the reply: the record the program gets says -1, and its ntdll
// puts in the descriptor that came.
NTSTATUS MapWindowRecords(const CallerMemory& caller, const SyscallArguments& a) {
  CallerOut<USER_WINDOW_RECORDS> records(a[0]);
  NTSTATUS status = Writable(caller, records);
  if (status != STATUS_SUCCESS) return status;
  NTSTATUS result = NtUserMapWindowRecords(records.Get());
  const int descriptor = records.Get()->descriptor;
  records.Get()->descriptor = -1;
  if (descriptor >= 0) {
    if (result == STATUS_SUCCESS && !NT_SUCCESS(kernel::GiveCallerDescriptor(descriptor)))
      result = static_cast<NTSTATUS>(ERROR_NOT_ENOUGH_MEMORY);
    close(descriptor);
  }
  return Deliver(caller, result, records);
}

NTSTATUS QueryWindow(const CallerMemory& caller, const SyscallArguments& a) {
  CallerOut<USER_WINDOW_INFO> info(a[1]);
  NTSTATUS status = Writable(caller, info);
  if (status != STATUS_SUCCESS) return status;
  return Deliver(caller, NtUserQueryWindow(ArgWindow(a[0]), info.Get()), info);
}

NTSTATUS GetWindowLong(const CallerMemory& caller, const SyscallArguments& a) {
  CallerOut<LONG_PTR> value(a[2]);
  NTSTATUS status = Writable(caller, value);
  if (status != STATUS_SUCCESS) return status;
  return Deliver(caller, NtUserGetWindowLong(ArgWindow(a[0]), ArgLong(a[1]), value.Get()), value);
}

NTSTATUS SetWindowLong(const CallerMemory& caller, const SyscallArguments& a) {
  CallerOut<LONG_PTR> previous(a[3]);
  NTSTATUS status = Writable(caller, previous);
  if (status != STATUS_SUCCESS) return status;
  return Deliver(caller, NtUserSetWindowLong(ArgWindow(a[0]), ArgLong(a[1]), static_cast<LONG_PTR>(a[2]), previous.Get()),
                 previous);
}

NTSTATUS GetWindowText(const CallerMemory& caller, const SyscallArguments& a) {
  ULONG capacity = std::min<ULONG>(ArgUlong(a[2]), kTextLimit);
  CallerBuffer buffer;
  CallerOut<ULONG> length(a[3]);
  NTSTATUS status = Writable(caller, length);
  if (status == STATUS_SUCCESS) status = buffer.Load(caller, a[1], capacity * sizeof(WCHAR));
  if (status != STATUS_SUCCESS) return status;
  NTSTATUS result = NtUserGetWindowText(ArgWindow(a[0]), static_cast<LPWSTR>(buffer.Get()), capacity, length.Get());
  if (buffer.Get() != nullptr && capacity > 0) {
    status = buffer.StoreBack(caller, std::min<size_t>(capacity, length.Value() + 1) * sizeof(WCHAR));
    if (status != STATUS_SUCCESS) return status;
  }
  return Deliver(caller, result, length);
}

NTSTATUS SetWindowText(const CallerMemory& caller, const SyscallArguments& a) {
  CallerText text;
  NTSTATUS status = text.Load(caller, a[1], kTextLimit);
  if (status != STATUS_SUCCESS) return status;
  return NtUserSetWindowText(ArgWindow(a[0]), text.Get());
}

NTSTATUS ListWindows(const CallerMemory& caller, const SyscallArguments& a) {
  ULONG capacity = std::min<ULONG>(ArgUlong(a[3]), 65536);
  CallerBuffer buffer;
  CallerOut<ULONG> count(a[4]);
  NTSTATUS status = Writable(caller, count);
  if (status == STATUS_SUCCESS) status = buffer.Load(caller, a[2], capacity * sizeof(HWND));
  if (status != STATUS_SUCCESS) return status;
  HWND* windows = buffer.Get() != nullptr ? static_cast<HWND*>(buffer.Get()) : nullptr;
  NTSTATUS result = NtUserListWindows(ArgUlong(a[0]), ArgWindow(a[1]), windows, windows != nullptr ? capacity : 0,
                                      count.Get());
  if (windows != nullptr) {
    status = buffer.StoreBack(caller, std::min<size_t>(capacity, count.Value()) * sizeof(HWND));
    if (status != STATUS_SUCCESS) return status;
  }
  return Deliver(caller, result, count);
}

NTSTATUS FindWindow(const CallerMemory& caller, const SyscallArguments& a) {
  CallerIn<USER_CLASS_NAME> className;
  CallerText title;
  CallerOut<HWND> found(a[5]);
  NTSTATUS status = Writable(caller, found);
  if (status == STATUS_SUCCESS) status = className.Load(caller, a[3]);
  if (status == STATUS_SUCCESS) status = title.Load(caller, a[4], kTextLimit);
  if (status != STATUS_SUCCESS) return status;
  return Deliver(caller,
                 NtUserFindWindow(ArgUlong(a[0]), ArgWindow(a[1]), ArgWindow(a[2]), className.Get(), title.Get(),
                                  found.Get()),
                 found);
}

NTSTATUS PostMessage(const CallerMemory&, const SyscallArguments& a) {
  return NtUserPostMessage(ArgUlong(a[0]), static_cast<ULONG_PTR>(a[1]), ArgUlong(a[2]), static_cast<WPARAM>(a[3]),
                           static_cast<LPARAM>(a[4]));
}

// The sender's data comes into the kernel now: the receiver takes its copy from here.
NTSTATUS SendMessage(const CallerMemory& caller, const SyscallArguments& a) {
  CallerIn<USER_SEND_REQUEST> request;
  CallerOut<USER_SEND_REPLY> reply(a[1]);
  NTSTATUS status = LoadRecord(caller, a[0], &request);
  if (status == STATUS_SUCCESS) status = Writable(caller, reply);
  if (status != STATUS_SUCCESS) return status;
  USER_SEND_REQUEST copy = *request.Get();
  CallerBuffer data;
  if (copy.data != nullptr) {
    status = data.Load(caller, reinterpret_cast<uint64_t>(copy.data), copy.dataSize);
    if (status != STATUS_SUCCESS) return status;
    copy.data = data.Get();
  }
  return Deliver(caller, NtUserSendMessage(&copy, reply.Get()), reply);
}

NTSTATUS WaitSentAnswer(const CallerMemory& caller, const SyscallArguments& a) {
  CallerOut<USER_SEND_REPLY> reply(a[1]);
  NTSTATUS status = Writable(caller, reply);
  if (status != STATUS_SUCCESS) return status;
  return Deliver(caller, NtUserWaitSentAnswer(a[0], reply.Get()), reply);
}

NTSTATUS RetrieveMessage(const CallerMemory& caller, const SyscallArguments& a) {
  CallerIn<USER_RETRIEVE> request;
  CallerOut<USER_RETRIEVED> retrieved(a[1]);
  NTSTATUS status = LoadRecord(caller, a[0], &request);
  if (status == STATUS_SUCCESS) status = Writable(caller, retrieved);
  if (status != STATUS_SUCCESS) return status;
  return Deliver(caller, NtUserRetrieveMessage(request.Get(), retrieved.Get()), retrieved);
}

NTSTATUS WatchQueue(const CallerMemory& caller, const SyscallArguments& a) {
  CallerOut<USER_WAKE_STATE> state(a[2]);
  NTSTATUS status = Writable(caller, state);
  if (status != STATUS_SUCCESS) return status;
  return Deliver(caller, NtUserWatchQueue(ArgHandle(a[0]), ArgUlong(a[1]), state.Get()), state);
}

NTSTATUS TakeSentData(const CallerMemory& caller, const SyscallArguments& a) {
  CallerBuffer buffer;
  NTSTATUS status = buffer.Load(caller, a[1], ArgUlong(a[2]));
  if (status != STATUS_SUCCESS) return status;
  if (buffer.Get() == nullptr && ArgUlong(a[2]) != 0) return STATUS_ACCESS_VIOLATION;
  NTSTATUS result = NtUserTakeSentData(a[0], buffer.Get(), ArgUlong(a[2]));
  if (result != ERROR_SUCCESS) return result;
  return buffer.StoreBack(caller, buffer.Length());
}

NTSTATUS AnswerSent(const CallerMemory&, const SyscallArguments& a) {
  return NtUserAnswerSent(a[0], ArgUlong(a[1]), static_cast<LRESULT>(a[2]));
}

NTSTATUS SetTimer(const CallerMemory& caller, const SyscallArguments& a) {
  CallerOut<UINT_PTR> result(a[4]);
  NTSTATUS status = Writable(caller, result);
  if (status != STATUS_SUCCESS) return status;
  return Deliver(caller,
                 NtUserSetTimer(ArgWindow(a[0]), static_cast<UINT_PTR>(a[1]), ArgUlong(a[2]),
                                reinterpret_cast<TIMERPROC>(static_cast<uintptr_t>(a[3])), result.Get()),
                 result);
}

NTSTATUS ChangeMessageFilter(const CallerMemory&, const SyscallArguments& a) {
  return NtUserChangeMessageFilter(ArgWindow(a[0]), ArgUlong(a[1]), ArgUlong(a[2]));
}

NTSTATUS KillTimer(const CallerMemory&, const SyscallArguments& a) {
  return NtUserKillTimer(ArgWindow(a[0]), static_cast<UINT_PTR>(a[1]));
}

NTSTATUS IsTimerProcedure(const CallerMemory&, const SyscallArguments& a) {
  return NtUserIsTimerProcedure(ArgWindow(a[0]), static_cast<UINT_PTR>(a[1]),
                                reinterpret_cast<TIMERPROC>(static_cast<uintptr_t>(a[2])));
}

NTSTATUS GetWindowPlace(const CallerMemory& caller, const SyscallArguments& a) {
  CallerOut<USER_WINDOW_PLACE> place(a[1]);
  NTSTATUS status = Writable(caller, place);
  if (status != STATUS_SUCCESS) return status;
  return Deliver(caller, NtUserGetWindowPlace(ArgWindow(a[0]), place.Get()), place);
}

NTSTATUS SetWindowPlace(const CallerMemory& caller, const SyscallArguments& a) {
  CallerIn<USER_WINDOW_PLACE_CHANGE> change;
  NTSTATUS status = LoadRecord(caller, a[1], &change);
  if (status != STATUS_SUCCESS) return status;
  return NtUserSetWindowPlace(ArgWindow(a[0]), change.Get());
}

NTSTATUS Activation(const CallerMemory& caller, const SyscallArguments& a) {
  CallerOut<HWND> previous(a[3]);
  NTSTATUS status = Writable(caller, previous);
  if (status != STATUS_SUCCESS) return status;
  return Deliver(caller, NtUserActivation(ArgUlong(a[0]), ArgUlong(a[1]), ArgWindow(a[2]), previous.Get()), previous);
}

NTSTATUS SetParent(const CallerMemory& caller, const SyscallArguments& a) {
  CallerOut<HWND> previous(a[2]);
  NTSTATUS status = Writable(caller, previous);
  if (status != STATUS_SUCCESS) return status;
  return Deliver(caller, NtUserSetParent(ArgWindow(a[0]), ArgWindow(a[1]), previous.Get()), previous);
}

NTSTATUS GetSystemMetric(const CallerMemory& caller, const SyscallArguments& a) {
  CallerOut<INT> value(a[1]);
  NTSTATUS status = Writable(caller, value);
  if (status != STATUS_SUCCESS) return status;
  return Deliver(caller, NtUserGetSystemMetric(ArgLong(a[0]), value.Get()), value);
}

NTSTATUS Prop(const CallerMemory& caller, const SyscallArguments& a) {
  CallerIn<USER_CLASS_NAME> name;
  CallerOut<HANDLE> result(a[4]);
  NTSTATUS status = LoadRecord(caller, a[2], &name);
  if (status == STATUS_SUCCESS) status = Writable(caller, result);
  if (status != STATUS_SUCCESS) return status;
  return Deliver(caller,
                 NtUserProp(ArgUlong(a[0]), ArgWindow(a[1]), name.Get(), ArgHandle(a[3]), result.Get()), result);
}

NTSTATUS ListProps(const CallerMemory& caller, const SyscallArguments& a) {
  ULONG capacity = std::min<ULONG>(ArgUlong(a[2]), 4096);
  CallerBuffer buffer;
  CallerOut<ULONG> count(a[3]);
  NTSTATUS status = buffer.Load(caller, a[1], capacity * sizeof(USER_PROP_ENTRY));
  if (status == STATUS_SUCCESS) status = Writable(caller, count);
  if (status != STATUS_SUCCESS) return status;
  auto* entries = buffer.Get() != nullptr ? static_cast<USER_PROP_ENTRY*>(buffer.Get()) : nullptr;
  NTSTATUS result = NtUserListProps(ArgWindow(a[0]), entries, entries != nullptr ? capacity : 0, count.Get());
  if (entries != nullptr) {
    status = buffer.StoreBack(caller, std::min<size_t>(capacity, count.Value()) * sizeof(USER_PROP_ENTRY));
    if (status != STATUS_SUCCESS) return status;
  }
  return Deliver(caller, result, count);
}

void AddWindowStationSyscalls(kernel::SyscallTable& table) {
  table.Add(Number::NtUserRegisterMessage, RegisterMessage);
  table.Add(Number::NtUserRegisterClass, RegisterClass);
  table.Add(Number::NtUserUnregisterClass, UnregisterClass);
  table.Add(Number::NtUserCreateWindow, CreateWindow);
  table.Add(Number::NtUserBeginDestroyWindow, BeginDestroyWindow);
  table.Add(Number::NtUserRemoveWindow, RemoveWindow);
  table.Add(Number::NtUserQueryWindow, QueryWindow);
  table.Add(Number::NtUserMapWindowRecords, MapWindowRecords);
  table.Add(Number::NtUserGetWindowLong, GetWindowLong);
  table.Add(Number::NtUserSetWindowLong, SetWindowLong);
  table.Add(Number::NtUserGetWindowText, GetWindowText);
  table.Add(Number::NtUserSetWindowText, SetWindowText);
  table.Add(Number::NtUserListWindows, ListWindows);
  table.Add(Number::NtUserFindWindow, FindWindow);
  table.Add(Number::NtUserPostMessage, PostMessage);
  table.Add(Number::NtUserSendMessage, SendMessage);
  table.Add(Number::NtUserWaitSentAnswer, WaitSentAnswer);
  table.Add(Number::NtUserRetrieveMessage, RetrieveMessage);
  table.Add(Number::NtUserTakeSentData, TakeSentData);
  table.Add(Number::NtUserAnswerSent, AnswerSent);
  table.Add(Number::NtUserWatchQueue, WatchQueue);
  table.Add(Number::NtUserSetTimer, SetTimer);
  table.Add(Number::NtUserKillTimer, KillTimer);
  table.Add(Number::NtUserChangeMessageFilter, ChangeMessageFilter);
  table.Add(Number::NtUserIsTimerProcedure, IsTimerProcedure);
  table.Add(Number::NtUserGetWindowPlace, GetWindowPlace);
  table.Add(Number::NtUserSetWindowPlace, SetWindowPlace);
  table.Add(Number::NtUserActivation, Activation);
  table.Add(Number::NtUserSetParent, SetParent);
  table.Add(Number::NtUserGetSystemMetric, GetSystemMetric);
  table.Add(Number::NtUserProp, Prop);
  table.Add(Number::NtUserListProps, ListProps);
}

struct Registration {
  Registration() { kernel::AddSyscallFamily(AddWindowStationSyscalls); }
} registration;

}  // namespace
}  // namespace platform::win32::user32
