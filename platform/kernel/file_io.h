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

#include "io_structures.h"
#include "object_manager.h"

extern "C" {
NTSTATUS NTAPI ZwCreateFile(PHANDLE FileHandle, ACCESS_MASK DesiredAccess, POBJECT_ATTRIBUTES ObjectAttributes,
                            PIO_STATUS_BLOCK IoStatusBlock, PLARGE_INTEGER AllocationSize, ULONG FileAttributes,
                            ULONG ShareAccess, ULONG CreateDisposition, ULONG CreateOptions, PVOID EaBuffer,
                            ULONG EaLength);
NTSTATUS NTAPI ZwReadFile(HANDLE FileHandle, HANDLE Event, PIO_APC_ROUTINE ApcRoutine, PVOID ApcContext,
                          PIO_STATUS_BLOCK IoStatusBlock, PVOID Buffer, ULONG Length, PLARGE_INTEGER ByteOffset,
                          PULONG Key);
NTSTATUS NTAPI ZwWriteFile(HANDLE FileHandle, HANDLE Event, PIO_APC_ROUTINE ApcRoutine, PVOID ApcContext,
                           PIO_STATUS_BLOCK IoStatusBlock, PVOID Buffer, ULONG Length, PLARGE_INTEGER ByteOffset,
                           PULONG Key);
NTSTATUS NTAPI ZwDeviceIoControlFile(HANDLE FileHandle, HANDLE Event, PIO_APC_ROUTINE ApcRoutine, PVOID ApcContext,
                                     PIO_STATUS_BLOCK IoStatusBlock, ULONG IoControlCode, PVOID InputBuffer,
                                     ULONG InputBufferLength, PVOID OutputBuffer, ULONG OutputBufferLength);
// Cancels the calling thread's requests on the file; they complete (with STATUS_CANCELLED, as
// their drivers answer a cancel) on their own way.
NTSTATUS NTAPI ZwCancelIoFile(HANDLE FileHandle, PIO_STATUS_BLOCK IoStatusBlock);
}
