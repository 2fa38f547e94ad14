// The adapters of the registry system calls (registry_key_syscalls.h) and of the service loader's
// NtLoadDriver and NtUnloadDriver, for a caller in a program process.
#include <cstddef>

#include "driver_loader.h"
#include "registry_key_syscalls.h"
#include "syscall_adapter.h"

namespace platform::kernel {
namespace {

using Number = syscall_wire::Number;

// What an information call writes of its structure when the buffer holds only part of it
// (STATUS_BUFFER_OVERFLOW): the fixed part before the name or data.
ULONG FixedPartOf(KEY_VALUE_INFORMATION_CLASS informationClass) {
  switch (informationClass) {
    case KeyValueBasicInformation:
      return offsetof(KEY_VALUE_BASIC_INFORMATION, Name);
    case KeyValueFullInformation:
      return offsetof(KEY_VALUE_FULL_INFORMATION, Name);
    case KeyValuePartialInformation:
      return offsetof(KEY_VALUE_PARTIAL_INFORMATION, Data);
  }
  return 0;
}

ULONG FixedPartOf(KEY_INFORMATION_CLASS informationClass) {
  return informationClass == KeyBasicInformation ? offsetof(KEY_BASIC_INFORMATION, Name) : 0;
}

// An information call (a value query, an enumeration): its buffer is args[3] of args[4] bytes and
// its result length args[5]. The length goes back whenever the call reports one (also when the
// buffer is too small), the structure as far as the call wrote it.
template <typename InformationClass, typename Call>
NTSTATUS QueryInformationForCaller(const CallerMemory& caller, const SyscallArguments& a, Call call) {
  const auto informationClass = static_cast<InformationClass>(static_cast<int>(a[2]));
  const ULONG length = ArgUlong(a[4]);
  CallerBuffer information;
  CallerOut<ULONG> resultLength(a[5]);
  NTSTATUS status = information.Load(caller, a[3], length);
  if (NT_SUCCESS(status)) status = resultLength.Probe(caller);
  if (!NT_SUCCESS(status)) return status;
  status = call(informationClass, information.Get(), length, resultLength.Get());
  ULONG written = 0;
  if (NT_SUCCESS(status))
    written = *resultLength.Get();
  else if (status == STATUS_BUFFER_OVERFLOW)
    written = FixedPartOf(informationClass);
  else if (status != STATUS_BUFFER_TOO_SMALL)
    return status;
  if (!NT_SUCCESS(information.StoreBack(caller, written < length ? written : length)) ||
      !NT_SUCCESS(resultLength.StoreBack(caller)))
    return STATUS_ACCESS_VIOLATION;
  return status;
}

// A call on a key handle (args[0]) and a name (args[1]).
template <typename Call>
NTSTATUS WithValueName(const CallerMemory& caller, const SyscallArguments& a, Call call) {
  CallerUnicodeString name;
  NTSTATUS status = name.Load(caller, a[1]);
  if (!NT_SUCCESS(status)) return status;
  return call(ArgHandle(a[0]), name.Get());
}

NTSTATUS OpenKeyForCaller(const CallerMemory& caller, const SyscallArguments& a) {
  return OpenObjectForCaller(caller, a, NtOpenKey);
}

NTSTATUS CreateKeyForCaller(const CallerMemory& caller, const SyscallArguments& a) {
  CallerUnicodeString keyClass;
  CallerOut<ULONG> disposition(a[6]);
  NTSTATUS status = keyClass.Load(caller, a[4]);
  if (NT_SUCCESS(status)) status = disposition.Probe(caller);
  if (!NT_SUCCESS(status)) return status;
  status = OpenObjectForCaller(caller, a, [&](PHANDLE handle, ACCESS_MASK access, POBJECT_ATTRIBUTES attributes) {
    return NtCreateKey(handle, access, attributes, ArgUlong(a[3]), keyClass.Get(), ArgUlong(a[5]), disposition.Get());
  });
  return StoreBackOnSuccess(caller, status, disposition);
}

NTSTATUS QueryValueKeyForCaller(const CallerMemory& caller, const SyscallArguments& a) {
  CallerUnicodeString name;
  NTSTATUS status = name.Load(caller, a[1]);
  if (!NT_SUCCESS(status)) return status;
  return QueryInformationForCaller<KEY_VALUE_INFORMATION_CLASS>(
      caller, a, [&](KEY_VALUE_INFORMATION_CLASS informationClass, PVOID information, ULONG length, PULONG result) {
        return NtQueryValueKey(ArgHandle(a[0]), name.Get(), informationClass, information, length, result);
      });
}

NTSTATUS SetValueKeyForCaller(const CallerMemory& caller, const SyscallArguments& a) {
  CallerBuffer data;
  NTSTATUS status = data.Load(caller, a[4], ArgUlong(a[5]));
  if (!NT_SUCCESS(status)) return status;
  return WithValueName(caller, a, [&](HANDLE key, PUNICODE_STRING name) {
    return NtSetValueKey(key, name, ArgUlong(a[2]), ArgUlong(a[3]), data.Get(), ArgUlong(a[5]));
  });
}

NTSTATUS DeleteValueKeyForCaller(const CallerMemory& caller, const SyscallArguments& a) {
  return WithValueName(caller, a, NtDeleteValueKey);
}

NTSTATUS EnumerateKeyForCaller(const CallerMemory& caller, const SyscallArguments& a) {
  return QueryInformationForCaller<KEY_INFORMATION_CLASS>(
      caller, a, [&](KEY_INFORMATION_CLASS informationClass, PVOID information, ULONG length, PULONG result) {
        return NtEnumerateKey(ArgHandle(a[0]), ArgUlong(a[1]), informationClass, information, length, result);
      });
}

NTSTATUS EnumerateValueKeyForCaller(const CallerMemory& caller, const SyscallArguments& a) {
  return QueryInformationForCaller<KEY_VALUE_INFORMATION_CLASS>(
      caller, a, [&](KEY_VALUE_INFORMATION_CLASS informationClass, PVOID information, ULONG length, PULONG result) {
        return NtEnumerateValueKey(ArgHandle(a[0]), ArgUlong(a[1]), informationClass, information, length, result);
      });
}

NTSTATUS FlushKeyForCaller(const CallerMemory&, const SyscallArguments& a) { return NtFlushKey(ArgHandle(a[0])); }

NTSTATUS DeleteKeyForCaller(const CallerMemory&, const SyscallArguments& a) { return NtDeleteKey(ArgHandle(a[0])); }

// NtLoadDriver and NtUnloadDriver: a service key's path.
template <NTSTATUS(NTAPI* Call)(PUNICODE_STRING)>
NTSTATUS WithServiceKey(const CallerMemory& caller, const SyscallArguments& a) {
  CallerUnicodeString serviceKey;
  NTSTATUS status = serviceKey.Load(caller, a[0]);
  if (!NT_SUCCESS(status)) return status;
  return Call(serviceKey.Get());
}

}  // namespace

void AddRegistrySyscalls(SyscallTable& table) {
  table.Add(Number::NtOpenKey, OpenKeyForCaller);
  table.Add(Number::NtCreateKey, CreateKeyForCaller);
  table.Add(Number::NtQueryValueKey, QueryValueKeyForCaller);
  table.Add(Number::NtSetValueKey, SetValueKeyForCaller);
  table.Add(Number::NtDeleteValueKey, DeleteValueKeyForCaller);
  table.Add(Number::NtEnumerateKey, EnumerateKeyForCaller);
  table.Add(Number::NtEnumerateValueKey, EnumerateValueKeyForCaller);
  table.Add(Number::NtFlushKey, FlushKeyForCaller);
  table.Add(Number::NtDeleteKey, DeleteKeyForCaller);
  table.Add(Number::NtLoadDriver, WithServiceKey<NtLoadDriver>);
  table.Add(Number::NtUnloadDriver, WithServiceKey<NtUnloadDriver>);
}

}  // namespace platform::kernel
