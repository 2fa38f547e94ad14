// The system calls user mode makes into the kernel: opening devices, reading, writing, I/O
// controls and cancelling them, closing handles, and the events that asynchronous requests signal.
// They take and return handles of the calling process; every buffer pointer is the caller's, and
// a request whose buffers are not mapped fails with STATUS_ACCESS_VIOLATION.
//
// This is the whole boundary between user mode and the kernel for these services: it stays this
// narrow so that the kernel can move into a process of its own behind the same calls.
#pragma once

#include "io_structures.h"
#include "kernel_event.h"
#include "object_manager.h"

extern "C" {
// Opens a device by path (for example u"\\??\\TdBus0\\DmaSet2" or u"\\Device\\X"). Options take
// FILE_SYNCHRONOUS_IO_NONALERT for synchronous I/O; without it requests on the handle may pend.
NTSTATUS NTAPI NtCreateFile(PHANDLE FileHandle, ACCESS_MASK DesiredAccess, POBJECT_ATTRIBUTES ObjectAttributes,
                            PIO_STATUS_BLOCK IoStatusBlock, PLARGE_INTEGER AllocationSize, ULONG FileAttributes,
                            ULONG ShareAccess, ULONG CreateDisposition, ULONG CreateOptions, PVOID EaBuffer,
                            ULONG EaLength);
NTSTATUS NTAPI NtOpenFile(PHANDLE FileHandle, ACCESS_MASK DesiredAccess, POBJECT_ATTRIBUTES ObjectAttributes,
                          PIO_STATUS_BLOCK IoStatusBlock, ULONG ShareAccess, ULONG OpenOptions);
// Event: optional handle of an event object (NtCreateEvent), cleared at the start and signalled at
// completion. ApcRoutine must be null (no APC delivery); ApcContext is ignored. Key is ignored.
NTSTATUS NTAPI NtReadFile(HANDLE FileHandle, HANDLE Event, PIO_APC_ROUTINE ApcRoutine, PVOID ApcContext,
                          PIO_STATUS_BLOCK IoStatusBlock, PVOID Buffer, ULONG Length, PLARGE_INTEGER ByteOffset,
                          PULONG Key);
NTSTATUS NTAPI NtWriteFile(HANDLE FileHandle, HANDLE Event, PIO_APC_ROUTINE ApcRoutine, PVOID ApcContext,
                           PIO_STATUS_BLOCK IoStatusBlock, PVOID Buffer, ULONG Length, PLARGE_INTEGER ByteOffset,
                           PULONG Key);
NTSTATUS NTAPI NtDeviceIoControlFile(HANDLE FileHandle, HANDLE Event, PIO_APC_ROUTINE ApcRoutine, PVOID ApcContext,
                                     PIO_STATUS_BLOCK IoStatusBlock, ULONG IoControlCode, PVOID InputBuffer,
                                     ULONG InputBufferLength, PVOID OutputBuffer, ULONG OutputBufferLength);
// Cancels the calling thread's requests on the handle (CancelIo).
NTSTATUS NTAPI NtCancelIoFile(HANDLE FileHandle, PIO_STATUS_BLOCK IoStatusBlock);
// Cancels the request whose status block is IoRequestToCancel (CancelIoEx with an OVERLAPPED:
// pass the OVERLAPPED's status block), or every request of the process on the handle when it is
// null. STATUS_NOT_FOUND when there was none.
NTSTATUS NTAPI NtCancelIoFileEx(HANDLE FileHandle, PIO_STATUS_BLOCK IoRequestToCancel, PIO_STATUS_BLOCK IoStatusBlock);
NTSTATUS NTAPI NtClose(HANDLE Handle);

// Events for asynchronous requests, optionally named (under \BaseNamedObjects, for example).
// With OBJ_OPENIF an existing event of that name is opened and STATUS_OBJECT_NAME_EXISTS returned.
NTSTATUS NTAPI NtCreateEvent(PHANDLE EventHandle, ACCESS_MASK DesiredAccess, POBJECT_ATTRIBUTES ObjectAttributes,
                             EVENT_TYPE EventType, BOOLEAN InitialState);
NTSTATUS NTAPI NtWaitForSingleObject(HANDLE Handle, BOOLEAN Alertable, PLARGE_INTEGER Timeout);
}
