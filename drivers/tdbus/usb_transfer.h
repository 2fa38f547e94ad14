// Synchronous USB requests the driver makes to the stack below it at PASSIVE_LEVEL: URBs sent
// through IOCTL_INTERNAL_USB_SUBMIT_URB, pipe resets, single bulk or interrupt transfers, transfers
// of any length in pieces, the bridge's register writes through its dedicated endpoint 0x0D, and
// the recovery of an OUT data pipe after a failed write.
#pragma once

#include "bus_device.h"

// A zeroed URB of `size` bytes from non-paged pool with its header filled; null when no pool is
// left. Freed with ExFreePoolWithTag(urb, tag).
PURB AllocateUrb(USHORT size, USHORT function, ULONG tag);

// Sends `urb` down and waits for it without a time limit; STATUS_INSUFFICIENT_RESOURCES when no
// request can be built.
NTSTATUS SubmitUrbSync(PDEVICE_EXTENSION extension, PURB urb);

// URB_FUNCTION_SYNC_RESET_PIPE_AND_CLEAR_STALL; STATUS_UNSUCCESSFUL when the request or its URB
// fails.
NTSTATUS UsbResetPipe(PDEVICE_EXTENSION extension, USBD_PIPE_HANDLE pipe);

// One bulk or interrupt transfer on the pipe of `slot`, waited for at most 10 s; a transfer still
// running then is cancelled and fails with STATUS_IO_TIMEOUT. A slot without a pipe fails with
// STATUS_INVALID_HANDLE and nothing is sent; above PASSIVE_LEVEL STATUS_UNSUCCESSFUL. The pipe is
// reset after a failure whose URB status is a USBD error other than USBD_STATUS_DEVICE_GONE.
NTSTATUS UsbDoBulkTransfer_2(PDEVICE_EXTENSION extension, BUS_PIPE_SLOT slot, PVOID buffer, ULONG length, bool in);

// A transfer of any length on the pipe of `slot`, in pieces of at most MaxTransferSize bytes sent
// one after another; the whole transfer has 10 s, after which the piece still running is cancelled
// and the transfer fails with STATUS_IO_TIMEOUT. A piece that fails ends the transfer with its
// status, and one that comes short ends it with success. A failure that says the device has gone
// sets DeviceGone; once it is set nothing is sent (STATUS_INVALID_DEVICE_STATE). After any other
// failed write on an OUT data pipe, while the device is Working, the pipe is recovered
// (RecoverWritePipe) before this returns, so that the next transfer finds it working again.
// STATUS_UNSUCCESSFUL outside Working or above PASSIVE_LEVEL; STATUS_INVALID_HANDLE for a slot
// without a pipe. The transfer holds an I/O count while it runs.
NTSTATUS PLX_UsbDoDataTransfer(PDEVICE_EXTENSION extension, BUS_PIPE_SLOT slot, PVOID buffer, ULONG length, bool in);

// Writes `value` to bridge register `address`: the 8-byte command {u16 0x005F, u16 address,
// u32 value} on endpoint 0x0D.
NTSTATUS WriteBridgeRegister(PDEVICE_EXTENSION extension, USHORT address, ULONG value);

// Restarts the OUT endpoint of `endpointIndex` (0 to 3) in the bridge after a failed write.
NTSTATUS RecoverEndpoint(PDEVICE_EXTENSION extension, ULONG endpointIndex);

// After a failed write on the OUT data pipe of `endpointIndex` (0 to 3, endpoints 0x01 to 0x04):
// resets the pipe when the write's URB status said the pipe halted (`halted`), then restarts the
// bridge's endpoint (RecoverEndpoint). A failed reset does not stop the restart.
VOID RecoverWritePipe(PDEVICE_EXTENSION extension, ULONG endpointIndex, bool halted);
