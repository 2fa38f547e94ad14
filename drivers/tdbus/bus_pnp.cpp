#include "bus_pnp.h"

#include "bus_settings.h"
#include "channel_io.h"
#include "device_resources.h"
#include "display_output.h"
#include "display_slots.h"
#include "io_count.h"
#include "jpeg_encoder.h"
#include "link_interface.h"
#include "usb_configuration.h"

namespace {

constexpr USHORT kCapabilitiesSize = sizeof(DEVICE_CAPABILITIES);

NTSTATUS NTAPI SignalForwarded(PDEVICE_OBJECT, PIRP, PVOID context) {
  KeSetEvent(static_cast<PKEVENT>(context), IO_NO_INCREMENT, FALSE);
  return STATUS_MORE_PROCESSING_REQUIRED;
}

NTSTATUS Complete(PIRP irp, NTSTATUS status) {
  irp->IoStatus.Status = status;
  IoCompleteRequest(irp, IO_NO_INCREMENT);
  return status;
}

NTSTATUS PassDown(PDEVICE_EXTENSION extension, PIRP irp) {
  IoSkipCurrentIrpStackLocation(irp);
  return IoCallDriver(extension->TopOfStackDeviceObject, irp);
}

NTSTATUS PassDownWithSuccess(PDEVICE_EXTENSION extension, PIRP irp) {
  irp->IoStatus.Status = STATUS_SUCCESS;
  irp->IoStatus.Information = 0;
  return PassDown(extension, irp);
}

NTSTATUS HandleStart(PDEVICE_EXTENSION extension, PIRP irp) {
  ReadStartSettings(extension);
  NTSTATUS status = ForwardAndWait(extension, irp);
  if (NT_SUCCESS(status)) {
    FreeConfiguration(extension);
    status = ConfigureDevice(extension);
  }
  if (NT_SUCCESS(status)) {
    JpegStartEncoder();
    PrepareDisplaySlots(extension);
    SetDeviceState(extension, Working, false);
    irp->IoStatus.Information = 0;
    LoadDeviceSettings(extension);
    RegisterAndEnableInterface(extension);
  }
  return Complete(irp, status);
}

// Query stop and query remove: the device stops taking requests, its interface goes, and the
// query waits until only the resting count is left.
NTSTATUS HandleQuery(PDEVICE_EXTENSION extension, PIRP irp, BUS_DEVICE_STATE pending) {
  SetDeviceState(extension, pending, true);
  IoDecrement(extension);
  NotifyDisplayClients(extension, nullptr, TDBUS_NOTIFY_STOPPING, nullptr);
  StopSlotOutput(extension, nullptr);
  DisableAndFreeInterface(extension);
  CancelIndefiniteRequests(extension);
  KeWaitForSingleObject(&extension->StopEvent, Executive, KernelMode, FALSE, nullptr);
  return PassDownWithSuccess(extension, irp);
}

// Back from a cancelled query to the state before it, with the interface registered again.
VOID ResumeFromQuery(PDEVICE_EXTENSION extension) {
  KIRQL irql;
  KeAcquireSpinLock(&extension->DevStateLock, &irql);
  extension->DeviceState = extension->PrevDevState;
  KeReleaseSpinLock(&extension->DevStateLock, irql);
  NotifyDisplayClients(extension, nullptr, TDBUS_NOTIFY_RESUMED, nullptr);
  RegisterAndEnableInterface(extension);
}

NTSTATUS HandleCancelStop(PDEVICE_EXTENSION extension, PIRP irp) {
  if (GetDeviceState(extension) != PendingStop) {
    irp->IoStatus.Status = STATUS_SUCCESS;
    irp->IoStatus.Information = 0;
  }
  NTSTATUS status = ForwardAndWait(extension, irp);
  if (NT_SUCCESS(status) && GetDeviceState(extension) == PendingStop) ResumeFromQuery(extension);
  Complete(irp, status);
  IoDecrement(extension);
  return status;
}

NTSTATUS HandleCancelRemove(PDEVICE_EXTENSION extension, PIRP irp) {
  NTSTATUS status;
  if (GetDeviceState(extension) == PendingRemove) {
    status = ForwardAndWait(extension, irp);
    if (NT_SUCCESS(status)) ResumeFromQuery(extension);
    Complete(irp, status);
  } else {
    status = PassDownWithSuccess(extension, irp);
  }
  IoDecrement(extension);
  return status;
}

NTSTATUS HandleStop(PDEVICE_EXTENSION extension, PIRP irp) {
  SetDeviceState(extension, Stopped, true);
  NotifyDisplayClients(extension, nullptr, TDBUS_NOTIFY_STOPPING, nullptr);
  StopSlotOutput(extension, nullptr);
  DisableAndFreeInterface(extension);
  CancelIndefiniteRequests(extension);
  ReleaseDeviceResources(extension, false);
  // A failed deconfiguration leaves nothing to undo, and a stop must not fail.
  DeconfigureDevice(extension);
  NTSTATUS status = PassDownWithSuccess(extension, irp);
  IoDecrement(extension);
  return status;
}

NTSTATUS HandleSurpriseRemoval(PDEVICE_EXTENSION extension, PIRP irp) {
  StopSlotOutput(extension, nullptr);
  SetDeviceState(extension, SurpriseRemoved, true);
  NotifyDisplayClients(extension, nullptr, TDBUS_NOTIFY_SURPRISE_REMOVED, nullptr);
  DetachAllDisplays(extension);
  DisableAndFreeInterface(extension);
  CancelIndefiniteRequests(extension);
  NTSTATUS status = PassDownWithSuccess(extension, irp);
  IoDecrement(extension);
  return status;
}

NTSTATUS HandleRemove(PDEVICE_EXTENSION extension, PIRP irp) {
  if (GetDeviceState(extension) != SurpriseRemoved) DisableAndFreeInterface(extension);
  SetDeviceState(extension, Removed, true);
  // Detaching stops the slots' output first and then tells every client the display is gone.
  DetachAllDisplays(extension);
  CancelIndefiniteRequests(extension);
  IoDecrement(extension);
  IoDecrement(extension);
  KeWaitForSingleObject(&extension->RemoveEvent, Executive, KernelMode, FALSE, nullptr);
  ReleaseDeviceResources(extension, true);
  NTSTATUS status = PassDownWithSuccess(extension, irp);
  IoDetachDevice(extension->TopOfStackDeviceObject);
  IoDeleteDevice(extension->FunctionalDeviceObject);
  return status;
}

NTSTATUS HandleQueryCapabilities(PDEVICE_EXTENSION extension, PIRP irp) {
  PDEVICE_CAPABILITIES capabilities = IoGetCurrentIrpStackLocation(irp)->Parameters.DeviceCapabilities.Capabilities;
  NTSTATUS status;
  if (capabilities == nullptr || capabilities->Version == 0 || capabilities->Size < kCapabilitiesSize) {
    status = Complete(irp, STATUS_UNSUCCESSFUL);
  } else {
    capabilities->SurpriseRemovalOK = TRUE;
    status = ForwardAndWait(extension, irp);
    if (NT_SUCCESS(status)) {
      RtlCopyMemory(&extension->DeviceCapabilities, capabilities, kCapabilitiesSize);
      capabilities->SurpriseRemovalOK = TRUE;
    }
    Complete(irp, status);
  }
  IoDecrement(extension);
  return status;
}

}  // namespace

NTSTATUS ForwardAndWait(PDEVICE_EXTENSION extension, PIRP irp) {
  KEVENT done;
  KeInitializeEvent(&done, NotificationEvent, FALSE);
  IoCopyCurrentIrpStackLocationToNext(irp);
  // The routine holds the device, and so the driver, until it has returned: the waiter may go on
  // to remove the device as soon as the event is set.
  NTSTATUS status =
      IoSetCompletionRoutineEx(extension->FunctionalDeviceObject, irp, SignalForwarded, &done, TRUE, TRUE, TRUE);
  if (!NT_SUCCESS(status)) return status;
  if (IoCallDriver(extension->TopOfStackDeviceObject, irp) == STATUS_PENDING)
    KeWaitForSingleObject(&done, Executive, KernelMode, FALSE, nullptr);
  return irp->IoStatus.Status;
}

VOID CancelIndefiniteRequests(PDEVICE_EXTENSION extension) {
  CancelActiveReads(extension);
  // The wait-wake dispatch clears the pointer under the same lock before it completes the
  // request, so the request is still there while it is cancelled here.
  KIRQL irql;
  KeAcquireSpinLock(&extension->DevStateLock, &irql);
  if (extension->WaitWakeIrp != nullptr) IoCancelIrp(extension->WaitWakeIrp);
  KeReleaseSpinLock(&extension->DevStateLock, irql);
}

NTSTATUS NTAPI DispatchPnp(PDEVICE_OBJECT device, PIRP irp) {
  PDEVICE_EXTENSION extension = BusExtension(device);
  if (GetDeviceState(extension) == Removed) return Complete(irp, STATUS_DELETE_PENDING);
  IoIncrement(extension);
  NTSTATUS status;
  switch (IoGetCurrentIrpStackLocation(irp)->MinorFunction) {
    case IRP_MN_START_DEVICE:
      status = HandleStart(extension, irp);
      IoDecrement(extension);
      return status;
    case IRP_MN_QUERY_STOP_DEVICE: return HandleQuery(extension, irp, PendingStop);
    case IRP_MN_CANCEL_STOP_DEVICE: return HandleCancelStop(extension, irp);
    case IRP_MN_STOP_DEVICE: return HandleStop(extension, irp);
    case IRP_MN_QUERY_REMOVE_DEVICE: return HandleQuery(extension, irp, PendingRemove);
    case IRP_MN_CANCEL_REMOVE_DEVICE: return HandleCancelRemove(extension, irp);
    case IRP_MN_SURPRISE_REMOVAL: return HandleSurpriseRemoval(extension, irp);
    case IRP_MN_REMOVE_DEVICE: return HandleRemove(extension, irp);
    case IRP_MN_QUERY_CAPABILITIES: return HandleQueryCapabilities(extension, irp);
    default:
      status = PassDown(extension, irp);
      IoDecrement(extension);
      return status;
  }
}
