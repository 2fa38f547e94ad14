#include "kernel_handles_control.h"

#include <cstdio>
#include <map>
#include <mutex>

#include "../base/utf16_text.h"
#include "../base/verifier.h"
#include "access_token_control.h"
#include "driver_object_control.h"
#include "object_manager_control.h"
#include "user_process_control.h"

namespace platform::kernel {

struct HandleEntry {
  PVOID object;
  ACCESS_MASK access;
  const DRIVER_OBJECT* owner;
};

struct HandleTable {
  std::mutex lock;
  std::map<ULONG_PTR, HandleEntry> entries;
  ULONG_PTR next = 4;
};

namespace {

// The top bit of a handle, as Windows marks kernel handles on either processor.
constexpr ULONG_PTR kKernelHandleBit = static_cast<ULONG_PTR>(1) << (8 * sizeof(ULONG_PTR) - 1);

using Table = HandleTable;

Table& KernelTable() {
  static Table* table = new Table();
  return *table;
}

Table& ProcessTable() { return *HandleTableOf(CurrentUserProcess()); }

bool IsKernelHandle(HANDLE handle) { return (reinterpret_cast<ULONG_PTR>(handle) & kKernelHandleBit) != 0; }

Table& TableOf(HANDLE handle) { return IsKernelHandle(handle) ? KernelTable() : ProcessTable(); }

std::string HandleText(HANDLE handle) {
  char text[32];
  std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(reinterpret_cast<ULONG_PTR>(handle)));
  return text;
}

// "0x1c (File \Device\TdBus0)": a handle and what it is open on.
std::string DescribeHandle(ULONG_PTR value, PVOID object) {
  std::string name;
  Utf16ToUtf8(NameOfObject(object), name);
  return HandleText(reinterpret_cast<HANDLE>(value)) + " (" + ObjectTypeName(TypeOfObject(object)) +
         (name.empty() ? "" : " " + name) + ")";
}

}  // namespace

NTSTATUS InsertHandle(PVOID object, ACCESS_MASK grantedAccess, KPROCESSOR_MODE mode, PHANDLE handle) {
  Table& table = mode == KernelMode ? KernelTable() : ProcessTable();
  IncrementHandleCount(object);
  std::lock_guard<std::mutex> guard(table.lock);
  ULONG_PTR value = table.next;
  table.next += 4;
  if (mode == KernelMode) value |= kKernelHandleBit;
  table.entries[value] = HandleEntry{object, grantedAccess, mode == KernelMode ? CurrentDriver() : nullptr};
  *handle = reinterpret_cast<HANDLE>(value);
  return STATUS_SUCCESS;
}

NTSTATUS ReferenceHandle(HANDLE handle, KPROCESSOR_MODE mode, PVOID* object, ACCESS_MASK* grantedAccess) {
  if (mode == UserMode && IsKernelHandle(handle)) return STATUS_INVALID_HANDLE;
  // User mode's values are those of the requesting process: the thread acts for it (a program's
  // request runs on the kernel thread that serves that program).
  Table& table = TableOf(handle);
  PVOID found = nullptr;
  {
    std::lock_guard<std::mutex> guard(table.lock);
    auto it = table.entries.find(reinterpret_cast<ULONG_PTR>(handle));
    if (it == table.entries.end()) return STATUS_INVALID_HANDLE;
    found = it->second.object;
    if (grantedAccess != nullptr) *grantedAccess = it->second.access;
    // Referenced under the table lock so that a racing close cannot let the object go first.
    ObfReferenceObject(found);
  }
  *object = found;
  return STATUS_SUCCESS;
}

NTSTATUS CloseHandle(HANDLE handle, KPROCESSOR_MODE mode) {
  if (mode == UserMode && IsKernelHandle(handle)) return STATUS_INVALID_HANDLE;
  Table& table = TableOf(handle);
  PVOID object = nullptr;
  {
    std::lock_guard<std::mutex> guard(table.lock);
    auto it = table.entries.find(reinterpret_cast<ULONG_PTR>(handle));
    if (it != table.entries.end()) {
      object = it->second.object;
      table.entries.erase(it);
    }
  }
  if (object == nullptr) {
    if (mode == KernelMode) VerifierFail("ZwClose of handle " + HandleText(handle) + ", which is not open (closed twice?)");
    return STATUS_INVALID_HANDLE;
  }
  DecrementHandleCount(object);
  ObfDereferenceObject(object);
  return STATUS_SUCCESS;
}

HandleTable* NewHandleTable() { return new HandleTable(); }

void DeleteHandleTable(HandleTable* table) { delete table; }

std::vector<std::string> CloseAllHandles(HandleTable* table) {
  std::map<ULONG_PTR, HandleEntry> entries;
  {
    std::lock_guard<std::mutex> guard(table->lock);
    entries.swap(table->entries);
  }
  std::vector<std::string> closed;
  for (const auto& [value, entry] : entries) {
    closed.push_back(DescribeHandle(value, entry.object));
    DecrementHandleCount(entry.object);
    ObfDereferenceObject(entry.object);
  }
  return closed;
}

std::vector<PVOID> ReferenceObjectsOfTable(HandleTable* table, POBJECT_TYPE type) {
  std::vector<PVOID> objects;
  std::lock_guard<std::mutex> guard(table->lock);
  for (const auto& [value, entry] : table->entries) {
    if (TypeOfObject(entry.object) != type) continue;
    ObfReferenceObject(entry.object);
    objects.push_back(entry.object);
  }
  return objects;
}

std::vector<std::string> OpenHandlesOf(const DRIVER_OBJECT* driver) {
  std::vector<std::string> open;
  Table& table = KernelTable();
  std::lock_guard<std::mutex> guard(table.lock);
  for (const auto& [value, entry] : table.entries) {
    if (entry.owner != driver) continue;
    open.push_back(DescribeHandle(value, entry.object));
  }
  return open;
}

size_t ProcessHandleCount() {
  Table& table = ProcessTable();
  std::lock_guard<std::mutex> guard(table.lock);
  return table.entries.size();
}

}  // namespace platform::kernel

extern "C" NTSTATUS NTAPI ZwClose(HANDLE Handle) { return platform::kernel::CloseHandle(Handle, KernelMode); }

extern "C" NTSTATUS NTAPI ObReferenceObjectByHandle(HANDLE Handle, ACCESS_MASK DesiredAccess, POBJECT_TYPE ObjectType,
                                                    KPROCESSOR_MODE AccessMode, PVOID* Object,
                                                    POBJECT_HANDLE_INFORMATION HandleInformation) {
  if (Object == nullptr) return STATUS_INVALID_PARAMETER;
  PVOID object = nullptr;
  ACCESS_MASK granted = 0;
  NTSTATUS status = platform::kernel::ReferenceHandle(Handle, AccessMode, &object, &granted);
  if (!NT_SUCCESS(status)) return status;
  if (ObjectType != nullptr && platform::kernel::TypeOfObject(object) != ObjectType) {
    ObfDereferenceObject(object);
    return STATUS_OBJECT_TYPE_MISMATCH;
  }
  if (AccessMode == UserMode &&
      !platform::kernel::GrantedAccessIncludes(platform::kernel::TypeOfObject(object), granted, DesiredAccess)) {
    ObfDereferenceObject(object);
    return STATUS_ACCESS_DENIED;
  }
  if (HandleInformation != nullptr) {
    HandleInformation->HandleAttributes = 0;
    HandleInformation->GrantedAccess = granted;
  }
  *Object = object;
  return STATUS_SUCCESS;
}
