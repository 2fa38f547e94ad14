#include "user_events.h"

#include "service_state.h"

namespace {

constexpr ULONG kHotKeyHeader = 16;

NTSTATUS ReferenceEvent(ULONG64 handle, KPROCESSOR_MODE mode, PKEVENT* event) {
  PVOID object = nullptr;
  NTSTATUS status = ObReferenceObjectByHandle(reinterpret_cast<HANDLE>(handle), EVENT_MODIFY_STATE | SYNCHRONIZE,
                                              *ExEventObjectType, mode, &object, nullptr);
  *event = NT_SUCCESS(status) ? static_cast<PKEVENT>(object) : nullptr;
  return status;
}

// Takes the slot's event out under the signal lock, so that nothing signals it afterwards.
PKEVENT TakeEvent(PKEVENT* slot) {
  KIRQL irql;
  KeAcquireSpinLock(&TditService.SignalLock, &irql);
  PKEVENT event = *slot;
  *slot = nullptr;
  KeReleaseSpinLock(&TditService.SignalLock, irql);
  return event;
}

VOID PutEvent(PKEVENT* slot, PKEVENT event) {
  KIRQL irql;
  KeAcquireSpinLock(&TditService.SignalLock, &irql);
  *slot = event;
  KeReleaseSpinLock(&TditService.SignalLock, irql);
}

VOID SignalSlot(PKEVENT* slot) {
  KIRQL irql;
  KeAcquireSpinLock(&TditService.SignalLock, &irql);
  if (*slot != nullptr) KeSetEvent(*slot, IO_NO_INCREMENT, FALSE);
  KeReleaseSpinLock(&TditService.SignalLock, irql);
}

VOID EmptyEventSlot(TDIT_EVENT_SLOT* slot) {
  PKEVENT event = TakeEvent(&slot->Event);
  if (event != nullptr) ObDereferenceObject(event);
  slot->Owner = nullptr;
  slot->Handle = 0;
}

// The client forgets the slot's keys first when it was told of them. Under the state mutex.
VOID EmptyHotKeySlot(TDIT_HOTKEY_SLOT* slot) {
  if (slot->RegisteredWithClient) {
    UCHAR request[kHotKeyHeader];
    RtlCopyMemory(request, slot->Request, sizeof request);
    request[0] = 0;  // stop watching
    request[2] = 0;  // no keys follow
    BOOLEAN reached;
    TditHandHotKeyToClient(TditService.Engine, request, &reached);
  }
  PKEVENT event = TakeEvent(&slot->Event);
  if (event != nullptr) ObDereferenceObject(event);
  RtlZeroMemory(slot->Request, sizeof slot->Request);
  slot->Owner = nullptr;
  slot->RegisteredWithClient = FALSE;
}

VOID ReleaseSlots(PFILE_OBJECT owner) {
  TDIT_SERVICE_STATE& s = TditService;
  TditLock(&s.StateMutex);
  for (TDIT_EVENT_SLOT& slot : s.Events) {
    if (slot.Event != nullptr && (owner == nullptr || slot.Owner == owner)) EmptyEventSlot(&slot);
  }
  for (TDIT_HOTKEY_SLOT& slot : s.HotKeys) {
    if (slot.Event != nullptr && (owner == nullptr || slot.Owner == owner)) EmptyHotKeySlot(&slot);
  }
  TditUnlock(&s.StateMutex);
}

NTSTATUS AddHotKey(TDIT_HOTKEY_SLOT* slot, PFILE_OBJECT owner, KPROCESSOR_MODE mode, PUCHAR buffer, ULONG64 handle) {
  if (handle == 0 || slot->Event != nullptr) return STATUS_UNSUCCESSFUL;
  PKEVENT event;
  NTSTATUS status = ReferenceEvent(handle, mode, &event);
  if (!NT_SUCCESS(status)) return status;
  RtlCopyMemory(slot->Request, buffer, kHotKeyHeader);
  slot->Owner = owner;
  PutEvent(&slot->Event, event);
  // Without a capture client the keys are only registered.
  BOOLEAN reached;
  status = TditHandHotKeyToClient(TditService.Engine, buffer, &reached);
  if (!NT_SUCCESS(status)) {
    slot->RegisteredWithClient = FALSE;
    EmptyHotKeySlot(slot);
    return status;
  }
  slot->RegisteredWithClient = TRUE;
  return STATUS_SUCCESS;
}

}  // namespace

NTSTATUS TditRegisterEvent(PFILE_OBJECT owner, KPROCESSOR_MODE mode, PUCHAR buffer, ULONG inputLength) {
  if (inputLength < 16) return STATUS_BUFFER_TOO_SMALL;
  BOOLEAN add = buffer[0] != 0;
  ULONG index;
  ULONG64 handle;
  RtlCopyMemory(&index, buffer + 4, sizeof index);
  RtlCopyMemory(&handle, buffer + 8, sizeof handle);
  if (index >= TDIT_SERVICE_EVENT_SLOTS) return STATUS_INVALID_PARAMETER;
  TDIT_SERVICE_STATE& s = TditService;
  TditLock(&s.StateMutex);
  TDIT_EVENT_SLOT& slot = s.Events[index];
  NTSTATUS status = STATUS_UNSUCCESSFUL;
  if (add && handle != 0 && slot.Event == nullptr) {
    PKEVENT event;
    status = ReferenceEvent(handle, mode, &event);
    if (NT_SUCCESS(status)) {
      slot.Owner = owner;
      slot.Handle = handle;
      PutEvent(&slot.Event, event);
    }
  } else if (!add && slot.Event != nullptr && slot.Handle == handle && slot.Owner == owner) {
    EmptyEventSlot(&slot);
    status = STATUS_SUCCESS;
  }
  TditUnlock(&s.StateMutex);
  return status;
}

NTSTATUS TditRegisterHotKey(PFILE_OBJECT owner, KPROCESSOR_MODE mode, PUCHAR buffer, ULONG inputLength) {
  if (inputLength < kHotKeyHeader) return STATUS_BUFFER_TOO_SMALL;
  ULONG slotIndex = buffer[1], count = buffer[2];
  // The key records follow the header: all of them must be in the buffer.
  if (inputLength < kHotKeyHeader + kKeyRecordSize * count) return STATUS_BUFFER_TOO_SMALL;
  if (slotIndex >= TDIT_HOTKEY_SLOTS) return STATUS_INVALID_PARAMETER;
  ULONG64 handle;
  RtlCopyMemory(&handle, buffer + 8, sizeof handle);
  TDIT_SERVICE_STATE& s = TditService;
  TditLock(&s.StateMutex);
  TDIT_HOTKEY_SLOT& slot = s.HotKeys[slotIndex];
  NTSTATUS status = STATUS_UNSUCCESSFUL;
  if (buffer[0] != 0) {
    status = AddHotKey(&slot, owner, mode, buffer, handle);
  } else if (slot.Event != nullptr && slot.Owner == owner && RtlCompareMemory(slot.Request + 8, &handle, 8) == 8) {
    EmptyHotKeySlot(&slot);
    status = STATUS_SUCCESS;
  }
  TditUnlock(&s.StateMutex);
  return status;
}

NTSTATUS TditSignalHotKeySlot(ULONG slot) {
  if (slot >= TDIT_HOTKEY_SLOTS) return STATUS_INVALID_PARAMETER;
  SignalSlot(&TditService.HotKeys[slot].Event);
  return STATUS_SUCCESS;
}

VOID TditSignalUserEvent(ULONG index) {
  if (index < TDIT_SERVICE_EVENT_SLOTS) SignalSlot(&TditService.Events[index].Event);
}

VOID TditReleaseRegistrationsOf(PFILE_OBJECT owner) {
  if (owner != nullptr) ReleaseSlots(owner);
}

VOID TditReleaseAllRegistrations() { ReleaseSlots(nullptr); }
