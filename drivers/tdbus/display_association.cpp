#include "display_association.h"

#include "kernel_mutex_lock.h"

namespace {

constexpr LONG kNoNumber = -1;

bool InterfaceRegistered(PDISPLAY_ASSOCIATION association) {
  return association->AssociationInterfaceName.Buffer != nullptr;
}

VOID SetStatusWord(PULONG statusWord, ULONG value) {
  if (statusWord != nullptr) *statusWord = value;
}

NTSTATUS DisableAndFreeAssociationInterface(PDISPLAY_ASSOCIATION association) {
  NTSTATUS status = IoSetDeviceInterfaceState(&association->AssociationInterfaceName, FALSE);
  RtlFreeUnicodeString(&association->AssociationInterfaceName);
  association->AssociationInterfaceName = UNICODE_STRING{};
  return status;
}

NTSTATUS ClearAssociation(PDISPLAY_ASSOCIATION association, PULONG statusWord) {
  NTSTATUS status = STATUS_UNSUCCESSFUL;
  if (InterfaceRegistered(association)) status = DisableAndFreeAssociationInterface(association);
  SetStatusWord(statusWord, 0);
  KeClearEvent(&association->ClientEvent);
  association->State = AssociationNone;
  association->AssociatedNumber = kNoNumber;
  return status;
}

NTSTATUS RegisterAssociationInterface(PDISPLAY_ASSOCIATION association, ULONG number) {
  GUID guid = GUID_DEVINTERFACE_TDBUS_ASSOCIATION;
  guid.Data1 += number;
  WCHAR text[6];
  UNICODE_STRING reference;
  FormatSlotReference(association->SlotNumber, text, &reference);
  NTSTATUS status = IoRegisterDeviceInterface(association->PhysicalDeviceObject, &guid, &reference,
                                              &association->AssociationInterfaceName);
  if (!NT_SUCCESS(status)) {
    association->AssociationInterfaceName = UNICODE_STRING{};
    return status;
  }
  status = IoSetDeviceInterfaceState(&association->AssociationInterfaceName, TRUE);
  if (!NT_SUCCESS(status)) {
    RtlFreeUnicodeString(&association->AssociationInterfaceName);
    association->AssociationInterfaceName = UNICODE_STRING{};
  }
  return status;
}

VOID WaitForClient(PDISPLAY_ASSOCIATION association, ULONG waitMs, PULONG statusWord) {
  LARGE_INTEGER timeout;
  timeout.QuadPart = -static_cast<LONGLONG>(waitMs) * 10000;
  if (KeWaitForSingleObject(&association->ClientEvent, Executive, KernelMode, FALSE, &timeout) == STATUS_SUCCESS) {
    SetStatusWord(statusWord, LS_LINK_SUCCESS);
    association->State = AssociationClient;
  } else {
    SetStatusWord(statusWord, LS_LINK_TIMEOUT);
  }
}

}  // namespace

VOID FormatSlotReference(ULONG slotNumber, WCHAR (&buffer)[6], PUNICODE_STRING reference) {
  buffer[0] = u'D';
  buffer[1] = u'I';
  buffer[2] = u'S';
  buffer[3] = u'P';
  buffer[4] = static_cast<WCHAR>(u'0' + slotNumber / 10 % 10);
  buffer[5] = static_cast<WCHAR>(u'0' + slotNumber % 10);
  reference->Buffer = buffer;
  reference->Length = reference->MaximumLength = sizeof buffer;
}

PDISPLAY_ASSOCIATION CreateAssociation(PDEVICE_EXTENSION extension, ULONG slotNumber) {
  auto* association = static_cast<PDISPLAY_ASSOCIATION>(
      ExAllocatePoolWithTag(NonPagedPool, sizeof(DISPLAY_ASSOCIATION), kAssociationTag));
  if (association == nullptr) return nullptr;
  RtlZeroMemory(association, sizeof *association);
  association->DeviceExtension = extension;
  association->PhysicalDeviceObject = extension->PhysicalDeviceObject;
  KeInitializeMutex(&association->Mutex, 0);
  KeInitializeEvent(&association->ClientEvent, NotificationEvent, FALSE);
  association->AssociatedNumber = kNoNumber;
  association->One = 1;
  association->State = AssociationNone;
  association->SlotNumber = static_cast<UCHAR>(slotNumber);
  return association;
}

VOID FreeAssociation(PDISPLAY_ASSOCIATION association) {
  if (association == nullptr) return;
  if (InterfaceRegistered(association)) DisableAndFreeAssociationInterface(association);
  ExFreePoolWithTag(association, kAssociationTag);
}

NTSTATUS AssociateDisplay(PDISPLAY_ASSOCIATION association, ULONG number, ULONG waitMs, PULONG statusWord) {
  if (association == nullptr) return STATUS_UNSUCCESSFUL;
  KernelMutexLock lock(&association->Mutex);
  association->LastChange = KeQueryInterruptTime();
  if (number == TDBUS_NO_DISPLAY_NUMBER) return ClearAssociation(association, statusWord);
  if (InterfaceRegistered(association)) {
    // The same number again only waits once more for a client that has not come yet; it changes
    // nothing and the request fails either way.
    if (static_cast<ULONG>(association->AssociatedNumber) != number) return STATUS_UNSUCCESSFUL;
    if (association->State != AssociationRegistered || waitMs == 0) return STATUS_UNSUCCESSFUL;
    WaitForClient(association, waitMs, statusWord);
    return STATUS_UNSUCCESSFUL;
  }
  NTSTATUS status = RegisterAssociationInterface(association, number);
  if (!NT_SUCCESS(status)) return status;
  association->State = AssociationRegistered;
  SetStatusWord(statusWord, LS_ASSOCIATION);
  if (waitMs != 0) WaitForClient(association, waitMs, statusWord);
  association->AssociatedNumber = static_cast<LONG>(number);
  return status;
}

NTSTATUS GetLinkInfo(PDISPLAY_ASSOCIATION association, TDBUS_LINK_INFO* info) {
  if (association == nullptr || info == nullptr) return STATUS_INVALID_PARAMETER;
  // Read without the mutex, which an association request holds while it waits for a client.
  info->Reserved = 0;
  info->DisplayNumber = static_cast<ULONG>(association->AssociatedNumber);
  info->State = association->State;
  info->One = 1;
  return STATUS_SUCCESS;
}

VOID AssociationClientRegistered(PDISPLAY_ASSOCIATION association) {
  // The event first: a request that waits for the client holds the mutex until it has seen it.
  KeSetEvent(&association->ClientEvent, IO_NO_INCREMENT, FALSE);
  KernelMutexLock lock(&association->Mutex);
  association->State = AssociationClient;
}
