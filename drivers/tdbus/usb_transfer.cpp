#include "usb_transfer.h"

#include "io_count.h"

namespace {

constexpr LONGLONG kTransferLimit = -100'000'000LL;  // 10 s, relative, in 100 ns units
constexpr USHORT kRegisterWriteCommand = 0x005F;
constexpr ULONG kRecoverValue = 0x200;

NTSTATUS NTAPI SignalDone(PDEVICE_OBJECT, PIRP, PVOID context) {
  KeSetEvent(static_cast<PKEVENT>(context), IO_NO_INCREMENT, FALSE);
  return STATUS_MORE_PROCESSING_REQUIRED;
}

// Sends `urb` in an IRP of the driver's own and waits for it, at most `limit` when one is given.
// The completion routine keeps the IRP, so a request cancelled after its time is still there to
// cancel and to free. It also holds the device, and so the driver, until it has returned: the
// waiter may remove the device as soon as the event is set.
NTSTATUS SendUrbAndWait(PDEVICE_EXTENSION extension, PURB urb, PLARGE_INTEGER limit, const char* caller) {
  PDEVICE_OBJECT lower = extension->TopOfStackDeviceObject;
  PIRP irp = IoAllocateIrp(lower->StackSize, FALSE);
  if (irp == nullptr) return STATUS_INSUFFICIENT_RESOURCES;
  PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(irp);
  next->MajorFunction = IRP_MJ_INTERNAL_DEVICE_CONTROL;
  next->Parameters.DeviceIoControl.IoControlCode = IOCTL_INTERNAL_USB_SUBMIT_URB;
  next->Parameters.Others.Argument1 = urb;
  KEVENT done;
  KeInitializeEvent(&done, NotificationEvent, FALSE);
  NTSTATUS status =
      IoSetCompletionRoutineEx(extension->FunctionalDeviceObject, irp, SignalDone, &done, TRUE, TRUE, TRUE);
  if (!NT_SUCCESS(status)) {
    IoFreeIrp(irp);
    return status;
  }
  irp->IoStatus.Status = STATUS_NOT_SUPPORTED;
  IoCallDriver(lower, irp);
  if (KeWaitForSingleObject(&done, Executive, KernelMode, FALSE, limit) == STATUS_TIMEOUT) {
    DbgPrint("%s: timeout\n", caller);
    IoCancelIrp(irp);
    KeWaitForSingleObject(&done, Executive, KernelMode, FALSE, nullptr);
    status = STATUS_IO_TIMEOUT;
  } else {
    status = irp->IoStatus.Status;
  }
  IoFreeIrp(irp);
  return status;
}

// Fills `urb` for one bulk or interrupt transfer of `length` bytes at `buffer` on `pipe`.
VOID FillBulkUrb(PURB urb, USBD_PIPE_HANDLE pipe, PVOID buffer, ULONG length, bool in) {
  RtlZeroMemory(urb, sizeof(_URB_BULK_OR_INTERRUPT_TRANSFER));
  urb->UrbHeader.Length = sizeof(_URB_BULK_OR_INTERRUPT_TRANSFER);
  urb->UrbHeader.Function = URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER;
  urb->UrbBulkOrInterruptTransfer.PipeHandle = pipe;
  urb->UrbBulkOrInterruptTransfer.TransferFlags =
      (in ? USBD_TRANSFER_DIRECTION_IN : USBD_TRANSFER_DIRECTION_OUT) | USBD_SHORT_TRANSFER_OK;
  urb->UrbBulkOrInterruptTransfer.TransferBufferLength = length;
  urb->UrbBulkOrInterruptTransfer.TransferBuffer = buffer;
}

// The wait a piece may take of a transfer that must end by `deadline` (interrupt time); false when
// no time is left.
bool TimeLeft(ULONGLONG deadline, PLARGE_INTEGER wait) {
  ULONGLONG now = KeQueryInterruptTime();
  if (now >= deadline) return false;
  wait->QuadPart = -static_cast<LONGLONG>(deadline - now);
  return true;
}

bool ReportsDeviceGone(NTSTATUS status, USBD_STATUS usbd) {
  return status == STATUS_NO_SUCH_DEVICE || status == STATUS_DEVICE_NOT_CONNECTED ||
         (!NT_SUCCESS(status) && usbd == USBD_STATUS_DEVICE_GONE);
}

// Moves `length` bytes in pieces on `pipe`, all of them within the transfer limit from now; `usbd`
// gets the URB status of the last piece sent.
NTSTATUS SendPieces(PDEVICE_EXTENSION extension, PURB urb, USBD_PIPE_HANDLE pipe, PUCHAR buffer, ULONG length,
                    bool in, USBD_STATUS* usbd) {
  const ULONGLONG deadline = KeQueryInterruptTime() + static_cast<ULONGLONG>(-kTransferLimit);
  NTSTATUS status = STATUS_SUCCESS;
  ULONG done = 0;
  do {
    const ULONG piece = length - done < extension->MaxTransferSize ? length - done : extension->MaxTransferSize;
    LARGE_INTEGER wait;
    if (!TimeLeft(deadline, &wait)) {
      DbgPrint("PLX_UsbDoDataTransfer: timeout\n");
      return STATUS_IO_TIMEOUT;
    }
    FillBulkUrb(urb, pipe, buffer + done, piece, in);
    status = SendUrbAndWait(extension, urb, &wait, "PLX_UsbDoDataTransfer");
    *usbd = urb->UrbHeader.Status;
    if (!NT_SUCCESS(status)) return status;
    const ULONG moved = urb->UrbBulkOrInterruptTransfer.TransferBufferLength;
    done += moved;
    if (moved < piece) break;  // the device ended the transfer there
  } while (done < length);
  return status;
}

}  // namespace

PURB AllocateUrb(USHORT size, USHORT function, ULONG tag) {
  auto* urb = static_cast<PURB>(ExAllocatePoolWithTag(NonPagedPool, size, tag));
  if (urb == nullptr) return nullptr;
  RtlZeroMemory(urb, size);
  urb->UrbHeader.Length = size;
  urb->UrbHeader.Function = function;
  return urb;
}

NTSTATUS SubmitUrbSync(PDEVICE_EXTENSION extension, PURB urb) {
  return SendUrbAndWait(extension, urb, nullptr, "SubmitUrbSync");
}

NTSTATUS UsbResetPipe(PDEVICE_EXTENSION extension, USBD_PIPE_HANDLE pipe) {
  PURB urb = AllocateUrb(sizeof(_URB_PIPE_REQUEST), URB_FUNCTION_SYNC_RESET_PIPE_AND_CLEAR_STALL, kBusTag);
  if (urb == nullptr) return STATUS_INSUFFICIENT_RESOURCES;
  urb->UrbPipeRequest.PipeHandle = pipe;
  NTSTATUS status = SubmitUrbSync(extension, urb);
  if (!NT_SUCCESS(status) || !USBD_SUCCESS(urb->UrbHeader.Status)) status = STATUS_UNSUCCESSFUL;
  ExFreePoolWithTag(urb, kBusTag);
  return status;
}

NTSTATUS UsbDoBulkTransfer_2(PDEVICE_EXTENSION extension, BUS_PIPE_SLOT slot, PVOID buffer, ULONG length, bool in) {
  if (KeGetCurrentIrql() > PASSIVE_LEVEL) return STATUS_UNSUCCESSFUL;
  USBD_PIPE_HANDLE pipe = extension->Pipes[slot];
  if (pipe == nullptr) return STATUS_INVALID_HANDLE;
  PURB urb = AllocateUrb(sizeof(_URB_BULK_OR_INTERRUPT_TRANSFER), URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER, kBusTag);
  if (urb == nullptr) return STATUS_INSUFFICIENT_RESOURCES;
  FillBulkUrb(urb, pipe, buffer, length, in);
  LARGE_INTEGER limit;
  limit.QuadPart = kTransferLimit;
  NTSTATUS status = SendUrbAndWait(extension, urb, &limit, "UsbDoBulkTransfer_2");
  USBD_STATUS usbd = urb->UrbHeader.Status;
  ExFreePoolWithTag(urb, kBusTag);
  if (NT_SUCCESS(status) || status == STATUS_NO_SUCH_DEVICE || status == STATUS_DEVICE_NOT_CONNECTED ||
      status == STATUS_CANCELLED)
    return status;
  if (USBD_ERROR(usbd) && usbd != USBD_STATUS_DEVICE_GONE) UsbResetPipe(extension, pipe);
  return status;
}

NTSTATUS PLX_UsbDoDataTransfer(PDEVICE_EXTENSION extension, BUS_PIPE_SLOT slot, PVOID buffer, ULONG length, bool in) {
  if (extension->DeviceGone) return STATUS_INVALID_DEVICE_STATE;
  if (KeGetCurrentIrql() > PASSIVE_LEVEL) return STATUS_UNSUCCESSFUL;
  USBD_PIPE_HANDLE pipe = extension->Pipes[slot];
  if (pipe == nullptr) return STATUS_INVALID_HANDLE;
  if (!CanAcceptIoRequests(extension)) return STATUS_UNSUCCESSFUL;
  PURB urb = AllocateUrb(sizeof(_URB_BULK_OR_INTERRUPT_TRANSFER), URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER, kBusTag);
  NTSTATUS status = STATUS_INSUFFICIENT_RESOURCES;
  USBD_STATUS usbd = USBD_STATUS_SUCCESS;
  if (urb != nullptr) {
    status = SendPieces(extension, urb, pipe, static_cast<PUCHAR>(buffer), length, in, &usbd);
    ExFreePoolWithTag(urb, kBusTag);
  }
  if (ReportsDeviceGone(status, usbd)) {
    extension->DeviceGone = TRUE;
  } else if (!NT_SUCCESS(status) && !in && slot >= PipeOut01 && slot <= PipeOut04 &&
             GetDeviceState(extension) == Working) {
    RecoverWritePipe(extension, slot - PipeOut01, USBD_HALTED(usbd));
  }
  IoDecrement(extension);
  return status;
}

NTSTATUS WriteBridgeRegister(PDEVICE_EXTENSION extension, USHORT address, ULONG value) {
  constexpr ULONG kCommandSize = 8;
  auto* command = static_cast<PUCHAR>(ExAllocatePoolWithTag(NonPagedPool, kCommandSize, kBusTag));
  if (command == nullptr) return STATUS_INSUFFICIENT_RESOURCES;
  const UCHAR bytes[kCommandSize] = {
      static_cast<UCHAR>(kRegisterWriteCommand), static_cast<UCHAR>(kRegisterWriteCommand >> 8),
      static_cast<UCHAR>(address),               static_cast<UCHAR>(address >> 8),
      static_cast<UCHAR>(value),                 static_cast<UCHAR>(value >> 8),
      static_cast<UCHAR>(value >> 16),           static_cast<UCHAR>(value >> 24)};
  RtlCopyMemory(command, bytes, kCommandSize);
  NTSTATUS status = UsbDoBulkTransfer_2(extension, PipeOut0D, command, kCommandSize, false);
  ExFreePoolWithTag(command, kBusTag);
  return status;
}

NTSTATUS RecoverEndpoint(PDEVICE_EXTENSION extension, ULONG endpointIndex) {
  // The bridge registers that restart the OUT endpoints 0x01 to 0x04.
  static const USHORT kRecoverRegister[] = {0x32C, 0x34C, 0x30C, 0x38C};
  if (endpointIndex >= sizeof kRecoverRegister / sizeof kRecoverRegister[0]) return STATUS_INVALID_PARAMETER;
  return WriteBridgeRegister(extension, kRecoverRegister[endpointIndex], kRecoverValue);
}

VOID RecoverWritePipe(PDEVICE_EXTENSION extension, ULONG endpointIndex, bool halted) {
  if (endpointIndex > PipeOut04 - PipeOut01) return;
  if (halted) UsbResetPipe(extension, extension->Pipes[PipeOut01 + endpointIndex]);
  RecoverEndpoint(extension, endpointIndex);
}
