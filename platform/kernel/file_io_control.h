// The platform's own controls beside the Windows interface of file_io.h: what the platform's other
// parts, the machine layer and tests call, and no Windows driver or program sees.
#pragma once

#include <string_view>

#include "file_io.h"
#include "io_request_control.h"
#include "user_process.h"

namespace platform::kernel {

struct OpenRequest {
  ACCESS_MASK desiredAccess = 0;
  ULONG fileAttributes = 0;
  ULONG shareAccess = 0;
  ULONG disposition = FILE_OPEN;
  ULONG options = 0;
};

NTSTATUS OpenDeviceFile(std::u16string_view path, const OpenRequest& open, KPROCESSOR_MODE mode, PHANDLE handle,
                        PIO_STATUS_BLOCK statusBlock);
NTSTATUS OpenByAttributes(POBJECT_ATTRIBUTES attributes, const OpenRequest& open, KPROCESSOR_MODE mode, PHANDLE handle,
                          PIO_STATUS_BLOCK statusBlock);

// The three file requests, from kernel or user mode. `finisher` (optional) runs at completion
// (RequestPlan::finisher).
NTSTATUS ReadOrWriteFile(UCHAR majorFunction, KPROCESSOR_MODE mode, HANDLE file, HANDLE event, PIO_APC_ROUTINE apc,
                         PIO_STATUS_BLOCK statusBlock, PVOID buffer, ULONG length, PLARGE_INTEGER byteOffset,
                         RequestFinisher finisher = {});
NTSTATUS ControlFile(KPROCESSOR_MODE mode, HANDLE file, HANDLE event, PIO_APC_ROUTINE apc, PIO_STATUS_BLOCK statusBlock,
                     ULONG ioControlCode, PVOID input, ULONG inputLength, PVOID output, ULONG outputLength,
                     RequestFinisher finisher = {});
// Cancels the file's requests made by the calling thread (`onlyThisThread`) or those whose status
// block is `requestStatusBlock` (all when null). STATUS_NOT_FOUND when no request matched.
NTSTATUS CancelFileRequests(KPROCESSOR_MODE mode, HANDLE file, bool onlyThisThread, PIO_STATUS_BLOCK requestStatusBlock);

// Cancels the file's requests that threads of `process` made.
void CancelRequestsOfProcess(PFILE_OBJECT file, PEPROCESS process);

// The requests in flight on a file, kept for cancelling them from the requesting side.
void RememberFileRequest(PFILE_OBJECT file, PIRP irp);
void ForgetFileRequest(PFILE_OBJECT file, PIRP irp);
// How many of the file's requests of `majorFunction` are in flight: sent to the file's driver and
// not yet completed. What the driver below sees of one file's reads, for tests.
size_t FileRequestsInFlight(PFILE_OBJECT file, UCHAR majorFunction);

}  // namespace platform::kernel
