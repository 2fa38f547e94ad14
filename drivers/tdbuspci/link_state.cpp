#include "link_state.h"

#include "channel_io.h"
#include "io_count.h"
#include "link_descriptors.h"
#include "pci_settings.h"

namespace {

constexpr LONGLONG kLinkDelay = -10000000;  // 1 s
constexpr ULONG kToggleStallMicroseconds = 10000;
constexpr UCHAR kFunctionSuspend = 0;

// Work items of successive expiries may run in any order on the worker threads: the sequence
// lets only the newest direction reach the interface.
struct LINK_WORK_CONTEXT {
  PIO_WORKITEM WorkItem;
  BOOLEAN Up;
  ULONG Sequence;
};
#ifdef _WIN64
static_assert(sizeof(LINK_WORK_CONTEXT) == 16);
#endif

VOID LockInterface(PDEVICE_EXTENSION extension) {
  KeWaitForSingleObject(&extension->InterfaceLock, Executive, KernelMode, FALSE, nullptr);
}

VOID UnlockInterface(PDEVICE_EXTENSION extension) { KeReleaseMutex(&extension->InterfaceLock, FALSE); }

// Both under InterfaceLock.
VOID EnableInterfaceLocked(PDEVICE_EXTENSION extension) {
  if (extension->InterfaceEnabled) {
    // A fresh arrival for a new link: user mode reopens its channels.
    if (NT_SUCCESS(IoSetDeviceInterfaceState(&extension->InterfaceName, FALSE))) extension->InterfaceEnabled = FALSE;
    KeStallExecutionProcessor(kToggleStallMicroseconds);
  }
  if (NT_SUCCESS(IoSetDeviceInterfaceState(&extension->InterfaceName, TRUE))) extension->InterfaceEnabled = TRUE;
}

VOID DisableInterfaceLocked(PDEVICE_EXTENSION extension) {
  if (extension->InterfaceEnabled && NT_SUCCESS(IoSetDeviceInterfaceState(&extension->InterfaceName, FALSE)))
    extension->InterfaceEnabled = FALSE;
}

// Under InterfaceLock: true when no newer work item has been applied, and `sequence` is then the
// newest applied. The difference keeps the order across the counter's wrap.
bool ClaimNewest(PDEVICE_EXTENSION extension, ULONG sequence) {
  if (static_cast<LONG>(sequence - extension->AppliedLinkSequence) <= 0) return false;
  extension->AppliedLinkSequence = sequence;
  return true;
}

VOID NTAPI LinkStateWorkItem(PDEVICE_OBJECT device, PVOID context) {
  PDEVICE_EXTENSION extension = PciExtension(device);
  auto* work = static_cast<LINK_WORK_CONTEXT*>(context);
  ReadDriverSettings(extension);
  SetInterruptInterval(extension->InterruptInterval);
  // A link that comes up while the device leaves stays without its interface; such an item
  // applies nothing, so an older "down" still takes the interface away.
  bool refused = work->Up && extension->DeviceState != PciStarted;
  LockInterface(extension);
  if (!refused && ClaimNewest(extension, work->Sequence)) {
    if (work->Up)
      EnableInterfaceLocked(extension);
    else
      DisableInterfaceLocked(extension);
  }
  UnlockInterface(extension);
  IoFreeWorkItem(work->WorkItem);
  ExFreePoolWithTag(work, kPciTag);
  IoDecrement(extension);
}

LINK_WORK_CONTEXT* AllocateLinkWork(PDEVICE_EXTENSION extension) {
  auto* work = static_cast<LINK_WORK_CONTEXT*>(ExAllocatePoolWithTag(NonPagedPool, sizeof(LINK_WORK_CONTEXT), kPciTag));
  if (work == nullptr) return nullptr;
  work->WorkItem = IoAllocateWorkItem(extension->FunctionalDeviceObject);
  if (work->WorkItem != nullptr) return work;
  ExFreePoolWithTag(work, kPciTag);
  return nullptr;
}

VOID FreeLinkWork(LINK_WORK_CONTEXT* work) {
  if (work == nullptr) return;
  IoFreeWorkItem(work->WorkItem);
  ExFreePoolWithTag(work, kPciTag);
}

// Under TimerLock: the timer runs its second again with the direction it has.
VOID SetLinkTimerLocked(PDEVICE_EXTENSION extension) {
  LARGE_INTEGER due;
  due.QuadPart = kLinkDelay;
  KeSetTimer(&extension->LinkTimer, due, &extension->LinkDpc);
  extension->TimerArmed = TRUE;
}

VOID NTAPI LinkDpc(PKDPC, PVOID context, PVOID, PVOID) {
  auto* extension = static_cast<PDEVICE_EXTENSION>(context);
  // Counted before the timer shows as idle, so that a device at rest has nothing left to do.
  IoIncrement(extension);
  // Allocated before a sequence is given, so that every sequence given is applied by its item.
  LINK_WORK_CONTEXT* work = AllocateLinkWork(extension);
  KeAcquireSpinLockAtDpcLevel(&extension->TimerLock);
  // Armed again after the expiry that queued this DPC: the new second runs, and its DPC acts.
  bool rearmed = !KeReadStateTimer(&extension->LinkTimer);
  BOOLEAN up = extension->RequestedLinkState;
  ULONG sequence = 0;
  if (!rearmed && work == nullptr) {
    // No memory for the work item now: the same change comes again a second later (a newer one
    // armed meanwhile replaces it, as it would have anyway), unless removal has closed the timer.
    if (!extension->TimerClosed) SetLinkTimerLocked(extension);
  } else if (!rearmed) {
    extension->TimerArmed = FALSE;
    sequence = ++extension->LinkWorkSequence;
  }
  KeReleaseSpinLockFromDpcLevel(&extension->TimerLock);
  if (rearmed || work == nullptr) {
    FreeLinkWork(work);
    IoDecrement(extension);
    return;
  }
  work->Up = up;
  work->Sequence = sequence;
  IoQueueWorkItem(work->WorkItem, LinkStateWorkItem, DelayedWorkQueue, work);
}

// Endpoints of configuration 1 for the channel records; the transfers were prepared at AddDevice.
NTSTATUS CreateEndpoints(PDEVICE_EXTENSION extension, PUDEV_DESCRIPTOR_SET set) {
  if (set->ConfigurationValue == 0) return STATUS_SUCCESS;
  if (set->ConfigurationValue != 1) return STATUS_UNSUCCESSFUL;
  for (LONG c = 1; c <= set->EndpointCount && c <= static_cast<LONG>(kLinkEndpointCount); ++c) {
    UCHAR address = kEndpointOrder[c - 1];
    PPCI_CHANNEL_RECORD record = ChannelRecordOf(extension, address);
    UDev_EpCreate(extension->LibraryExtension, static_cast<ULONG>(c), record->IsInterrupt ? UDEV_ENDPOINT_NO_DMA : 0,
                  &record->EndpointHandle);
  }
  extension->UsbSpeed = set->Speed - 1;
  extension->LinkState = PciLinkUp;
  ArmLinkTimer(extension, TRUE);
  return STATUS_SUCCESS;
}

// Starts endpoint 0's reply (or, with no bytes, its status stage) from the driver.
NTSTATUS Reply(PDEVICE_EXTENSION extension, PVOID data, ULONG length) {
  PUDEV_TRANSFER t = &extension->StatusTransfer;
  RtlZeroMemory(t, sizeof *t);
  t->EndpointIndex = 0;
  t->Buffer = data;
  t->Length = length;
  NTSTATUS status = UDev_EpTransfer(extension->LibraryExtension, t);
  return status == STATUS_PENDING || NT_SUCCESS(status) ? STATUS_SUCCESS : STATUS_UNSUCCESSFUL;
}

NTSTATUS HandleSetup(PDEVICE_EXTENSION extension, PUDEV_DESCRIPTOR_SET set) {
  if (set->Speed != UDEV_SPEED_SUPER || set->ConfigurationValue == 0) return STATUS_UNSUCCESSFUL;
  const USB_DEFAULT_PIPE_SETUP_PACKET& setup = set->SetupPacket;
  if (setup.bmRequestType.B == 0x01 && setup.bRequest == USB_REQUEST_SET_FEATURE &&
      setup.wValue.W == kFunctionSuspend && setup.wIndex.HiByte <= 1) {
    // The suspend options need nothing of this side, but the host waits for the status stage.
    return Reply(extension, nullptr, 0);
  }
  if (setup.bmRequestType.B == 0x81 && setup.bRequest == USB_REQUEST_GET_STATUS)
    return Reply(extension, &extension->InterfaceStatus, 2);
  return STATUS_UNSUCCESSFUL;
}

}  // namespace

NTSTATUS NTAPI DeviceEvent(PDEVICE_OBJECT device, PUDEV_DESCRIPTOR_SET set) {
  PDEVICE_EXTENSION extension = PciExtension(device);
  switch (set->Event) {
    case UDEV_EVENT_DETACHED:
    case UDEV_EVENT_BUS_RESET:
    case UDEV_EVENT_STOPPED:
      extension->LinkState = PciLinkDown;
      ArmLinkTimer(extension, FALSE);
      return STATUS_UNSUCCESSFUL;
    case UDEV_EVENT_SETUP:
      return HandleSetup(extension, set);
    case UDEV_EVENT_SET_CONFIGURATION:
      return CreateEndpoints(extension, set);
    case UDEV_EVENT_SUSPEND:
      if (extension->LinkState == PciLinkUp) {
        extension->LinkState = PciLinkSuspended;
        ArmLinkTimer(extension, FALSE);
      }
      return STATUS_UNSUCCESSFUL;
    case UDEV_EVENT_RESUME:
      if (extension->LinkState == PciLinkSuspended) {
        extension->LinkState = PciLinkUp;
        ArmLinkTimer(extension, TRUE);
      }
      return STATUS_UNSUCCESSFUL;
    default:
      return STATUS_UNSUCCESSFUL;
  }
}

VOID InitializeLinkTimer(PDEVICE_EXTENSION extension) {
  KeInitializeMutex(&extension->InterfaceLock, 0);
  KeInitializeTimer(&extension->LinkTimer);
  KeInitializeDpc(&extension->LinkDpc, LinkDpc, extension);
  KeInitializeSpinLock(&extension->TimerLock);
  extension->RequestedLinkState = FALSE;
  extension->TimerArmed = FALSE;
  extension->TimerClosed = FALSE;
  extension->LinkWorkSequence = 0;
  extension->AppliedLinkSequence = 0;
}

VOID ArmLinkTimer(PDEVICE_EXTENSION extension, BOOLEAN up) {
  KIRQL irql;
  KeAcquireSpinLock(&extension->TimerLock, &irql);
  if (!extension->TimerClosed) {
    extension->RequestedLinkState = up;
    SetLinkTimerLocked(extension);
  }
  KeReleaseSpinLock(&extension->TimerLock, irql);
}

VOID CloseLinkTimer(PDEVICE_EXTENSION extension) {
  KIRQL irql;
  KeAcquireSpinLock(&extension->TimerLock, &irql);
  extension->TimerClosed = TRUE;
  KeCancelTimer(&extension->LinkTimer);
  extension->TimerArmed = FALSE;
  KeReleaseSpinLock(&extension->TimerLock, irql);
  // A DPC the timer queued before it was cancelled runs now and queues its work item.
  KeFlushQueuedDpcs();
}

VOID TakeLinkDownNow(PDEVICE_EXTENSION extension) {
  KIRQL irql;
  KeAcquireSpinLock(&extension->TimerLock, &irql);
  // An expiry still to come takes the link down as well.
  extension->RequestedLinkState = FALSE;
  ULONG sequence = ++extension->LinkWorkSequence;
  KeReleaseSpinLock(&extension->TimerLock, irql);
  LockInterface(extension);
  if (ClaimNewest(extension, sequence)) DisableInterfaceLocked(extension);
  UnlockInterface(extension);
}

VOID DisableLinkInterface(PDEVICE_EXTENSION extension) {
  LockInterface(extension);
  DisableInterfaceLocked(extension);
  UnlockInterface(extension);
}
