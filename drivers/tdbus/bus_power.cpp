#include "bus_power.h"

#include "bus_pnp.h"
#include "display_output.h"
#include "display_slots.h"
#include "io_count.h"
#include "link_interface.h"

namespace {

NTSTATUS PassPowerDown(PDEVICE_EXTENSION extension, PIRP irp) {
  IoCopyCurrentIrpStackLocationToNext(irp);
  PoStartNextPowerIrp(irp);
  return PoCallDriver(extension->TopOfStackDeviceObject, irp);
}

NTSTATUS CompletePower(PIRP irp, NTSTATUS status) {
  PoStartNextPowerIrp(irp);
  irp->IoStatus.Status = status;
  IoCompleteRequest(irp, IO_NO_INCREMENT);
  return status;
}

// The device request made for a held system request has completed: the system request goes on.
VOID NTAPI DevicePowerDone(PDEVICE_OBJECT, UCHAR, POWER_STATE, PVOID context, PIO_STATUS_BLOCK) {
  auto* extension = static_cast<PDEVICE_EXTENSION>(context);
  PIRP systemIrp = extension->PendingSystemPowerIrp;
  extension->PendingSystemPowerIrp = nullptr;
  PassPowerDown(extension, systemIrp);
  IoDecrement(extension);
}

DEVICE_POWER_STATE WantedDeviceState(PDEVICE_EXTENSION extension, SYSTEM_POWER_STATE system) {
  if (system == PowerSystemWorking) return PowerDeviceD0;
  if (extension->WaitWakePending && system > PowerSystemUnspecified && system < PowerSystemMaximum)
    return extension->DeviceCapabilities.DeviceState[system];
  return PowerDeviceD3;
}

NTSTATUS SetSystemPower(PDEVICE_EXTENSION extension, PIRP irp) {
  SYSTEM_POWER_STATE system = IoGetCurrentIrpStackLocation(irp)->Parameters.Power.State.SystemState;
  DEVICE_POWER_STATE wanted = WantedDeviceState(extension, system);
  if (wanted == static_cast<DEVICE_POWER_STATE>(extension->DevicePowerState)) {
    NTSTATUS status = PassPowerDown(extension, irp);
    IoDecrement(extension);
    return status;
  }
  IoMarkIrpPending(irp);
  extension->PendingSystemPowerIrp = irp;
  POWER_STATE state;
  state.DeviceState = wanted;
  NTSTATUS status = PoRequestPowerIrp(extension->PhysicalDeviceObject, IRP_MN_SET_POWER, state, DevicePowerDone,
                                      extension, nullptr);
  if (!NT_SUCCESS(status)) {
    extension->PendingSystemPowerIrp = nullptr;
    PassPowerDown(extension, irp);
    IoDecrement(extension);
  }
  return STATUS_PENDING;
}

NTSTATUS NTAPI PowerUpCompletion(PDEVICE_OBJECT, PIRP irp, PVOID context) {
  auto* extension = static_cast<PDEVICE_EXTENSION>(context);
  if (irp->PendingReturned) IoMarkIrpPending(irp);
  if (NT_SUCCESS(irp->IoStatus.Status) && !irp->Cancel) {
    extension->DevicePowerState = PowerDeviceD0;
    NotifyDisplayClients(extension, nullptr, TDBUS_NOTIFY_POWER_ON, nullptr);
    QueueInterfaceEnable(extension);
  } else if (NT_SUCCESS(irp->IoStatus.Status)) {
    irp->IoStatus.Status = STATUS_CANCELLED;
  }
  PoStartNextPowerIrp(irp);
  IoDecrement(extension);
  return STATUS_SUCCESS;
}

NTSTATUS SetDevicePower(PDEVICE_EXTENSION extension, PIRP irp) {
  DEVICE_POWER_STATE state = IoGetCurrentIrpStackLocation(irp)->Parameters.Power.State.DeviceState;
  if (state == PowerDeviceD0) {
    IoCopyCurrentIrpStackLocationToNext(irp);
    // The routine's IoDecrement may let a removal go on at once: the routine holds the device, and
    // so the driver, until it has returned.
    NTSTATUS status =
        IoSetCompletionRoutineEx(extension->FunctionalDeviceObject, irp, PowerUpCompletion, extension, TRUE, TRUE, TRUE);
    if (!NT_SUCCESS(status)) {
      CompletePower(irp, status);
      IoDecrement(extension);
      return status;
    }
    return PoCallDriver(extension->TopOfStackDeviceObject, irp);
  }
  // Leaving D0; no surface is read while the device sleeps.
  if (state == PowerDeviceD3) StopSlotOutput(extension, nullptr);
  NotifyDisplayClients(extension, nullptr, TDBUS_NOTIFY_POWER_OFF, nullptr);
  if (state == PowerDeviceD3) {
    CancelIndefiniteRequests(extension);
    DisableAndFreeInterface(extension);
  }
  extension->DevicePowerState = state;
  NTSTATUS status = PassPowerDown(extension, irp);
  IoDecrement(extension);
  return status;
}

NTSTATUS NTAPI SignalWaitWake(PDEVICE_OBJECT, PIRP, PVOID context) {
  KeSetEvent(static_cast<PKEVENT>(context), IO_NO_INCREMENT, FALSE);
  return STATUS_MORE_PROCESSING_REQUIRED;
}

NTSTATUS WaitWake(PDEVICE_EXTENSION extension, PIRP irp) {
  extension->WakeDeviceState = extension->DeviceCapabilities.DeviceWake;
  if (extension->DevicePowerState == PowerDeviceD0 || extension->WakeDeviceState > extension->DevicePowerState) {
    NTSTATUS status = CompletePower(irp, STATUS_INVALID_DEVICE_STATE);
    IoDecrement(extension);
    return status;
  }
  KEVENT done;
  KeInitializeEvent(&done, NotificationEvent, FALSE);
  IoCopyCurrentIrpStackLocationToNext(irp);
  // The routine holds the device, and so the driver, until it has returned: the waiter may let a
  // removal go on as soon as the event is set.
  NTSTATUS status =
      IoSetCompletionRoutineEx(extension->FunctionalDeviceObject, irp, SignalWaitWake, &done, TRUE, TRUE, TRUE);
  if (!NT_SUCCESS(status)) {
    CompletePower(irp, status);
    IoDecrement(extension);
    return status;
  }
  KIRQL irql;
  KeAcquireSpinLock(&extension->DevStateLock, &irql);
  extension->WaitWakePending = TRUE;
  extension->WaitWakeIrp = irp;
  KeReleaseSpinLock(&extension->DevStateLock, irql);
  PoStartNextPowerIrp(irp);
  if (PoCallDriver(extension->TopOfStackDeviceObject, irp) == STATUS_PENDING)
    KeWaitForSingleObject(&done, Executive, KernelMode, FALSE, nullptr);
  KeAcquireSpinLock(&extension->DevStateLock, &irql);
  extension->WaitWakePending = FALSE;
  extension->WaitWakeIrp = nullptr;
  KeReleaseSpinLock(&extension->DevStateLock, irql);
  status = irp->IoStatus.Status;
  IoCompleteRequest(irp, IO_NO_INCREMENT);
  IoDecrement(extension);
  return status;
}

}  // namespace

NTSTATUS NTAPI DispatchPower(PDEVICE_OBJECT device, PIRP irp) {
  PDEVICE_EXTENSION extension = BusExtension(device);
  ULONG state = GetDeviceState(extension);
  if (state == Removed) return CompletePower(irp, STATUS_DELETE_PENDING);
  if (state == NotStarted) {
    PoStartNextPowerIrp(irp);
    IoSkipCurrentIrpStackLocation(irp);
    return PoCallDriver(extension->TopOfStackDeviceObject, irp);
  }
  IoIncrement(extension);
  PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
  if (stack->MinorFunction == IRP_MN_SET_POWER)
    return stack->Parameters.Power.Type == SystemPowerState ? SetSystemPower(extension, irp)
                                                            : SetDevicePower(extension, irp);
  if (stack->MinorFunction == IRP_MN_WAIT_WAKE) return WaitWake(extension, irp);
  NTSTATUS status = PassPowerDown(extension, irp);
  IoDecrement(extension);
  return status;
}
