// File objects on devices, and the file calls drivers make (Zw*, kernel-mode requestor). The
// system calls of user mode (syscall.h) share this code with a user-mode requestor.
//
// Opening a path looks it up in the namespace (following symbolic links) down to a device; the rest
// of the path becomes the file object's FileName ("\Device\X\DmaSet2" gives "\DmaSet2"), and
// IRP_MJ_CREATE goes to the top of the device's stack. When the last handle of a file closes,
// IRP_MJ_CLEANUP goes down; when its last reference goes, IRP_MJ_CLOSE. A file opened with
// FILE_SYNCHRONOUS_IO_NONALERT or FILE_SYNCHRONOUS_IO_ALERT has synchronous I/O: a read, write or
// I/O control returns when the request has completed. Otherwise a pending request returns
// STATUS_PENDING and later fills the caller's status block and signals its event.
#pragma once

#include <string_view>

#include "platform/kernel/io_structures.h"
#include "platform/kernel/object_manager.h"

extern "C" {
NTSTATUS ZwCreateFile(PHANDLE FileHandle, ACCESS_MASK DesiredAccess, POBJECT_ATTRIBUTES ObjectAttributes,
                      PIO_STATUS_BLOCK IoStatusBlock, PLARGE_INTEGER AllocationSize, ULONG FileAttributes,
                      ULONG ShareAccess, ULONG CreateDisposition, ULONG CreateOptions, PVOID EaBuffer, ULONG EaLength);
NTSTATUS ZwReadFile(HANDLE FileHandle, HANDLE Event, PIO_APC_ROUTINE ApcRoutine, PVOID ApcContext,
                    PIO_STATUS_BLOCK IoStatusBlock, PVOID Buffer, ULONG Length, PLARGE_INTEGER ByteOffset, PULONG Key);
NTSTATUS ZwWriteFile(HANDLE FileHandle, HANDLE Event, PIO_APC_ROUTINE ApcRoutine, PVOID ApcContext,
                     PIO_STATUS_BLOCK IoStatusBlock, PVOID Buffer, ULONG Length, PLARGE_INTEGER ByteOffset, PULONG Key);
NTSTATUS ZwDeviceIoControlFile(HANDLE FileHandle, HANDLE Event, PIO_APC_ROUTINE ApcRoutine, PVOID ApcContext,
                               PIO_STATUS_BLOCK IoStatusBlock, ULONG IoControlCode, PVOID InputBuffer,
                               ULONG InputBufferLength, PVOID OutputBuffer, ULONG OutputBufferLength);
}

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

// The three file requests, from kernel or user mode.
NTSTATUS ReadOrWriteFile(UCHAR majorFunction, KPROCESSOR_MODE mode, HANDLE file, HANDLE event, PIO_APC_ROUTINE apc,
                         PIO_STATUS_BLOCK statusBlock, PVOID buffer, ULONG length, PLARGE_INTEGER byteOffset);
NTSTATUS ControlFile(KPROCESSOR_MODE mode, HANDLE file, HANDLE event, PIO_APC_ROUTINE apc, PIO_STATUS_BLOCK statusBlock,
                     ULONG ioControlCode, PVOID input, ULONG inputLength, PVOID output, ULONG outputLength);
// Cancels the file's requests made by the calling thread (`onlyThisThread`) or those whose status
// block is `requestStatusBlock` (all when null). STATUS_NOT_FOUND when no request matched.
NTSTATUS CancelFileRequests(KPROCESSOR_MODE mode, HANDLE file, bool onlyThisThread, PIO_STATUS_BLOCK requestStatusBlock);

// The requests in flight on a file, kept for cancelling them from the requesting side.
void RememberFileRequest(PFILE_OBJECT file, PIRP irp);
void ForgetFileRequest(PFILE_OBJECT file, PIRP irp);

}  // namespace platform::kernel
