// The share modes of the files programs open, checked across every process of the computer: two
// programs that open one file conflict as two handles of one program do, and a file whose delete
// waits for its last handle cannot be opened by anyone meanwhile. User mode opens the files itself
// (they are the host's files); it enters each handle here and takes it out when the handle closes.
// A process's entries go when it ends.
#pragma once

#include "kernel_types.h"

// A file as the host knows it.
typedef struct _FILE_SHARE_KEY {
  ULONGLONG Device;
  ULONGLONG Inode;
} FILE_SHARE_KEY, *PFILE_SHARE_KEY;

static_assert(sizeof(FILE_SHARE_KEY) == 16);

extern "C" {
// Enters a handle with `Access` (file rights) and `ShareAccess` (FILE_SHARE_*). STATUS_DELETE_PENDING
// when the file's delete waits, STATUS_SHARING_VIOLATION when an open handle's share mode or
// access conflicts.
NTSTATUS NTAPI NtAddFileShare(const FILE_SHARE_KEY* Key, ACCESS_MASK Access, ULONG ShareAccess);
// Takes one handle's entry out. The last handle of a file whose delete waits removes its name.
NTSTATUS NTAPI NtRemoveFileShare(const FILE_SHARE_KEY* Key, ACCESS_MASK Access, ULONG ShareAccess);
// Whether an open with `Access` and `ShareAccess` would be allowed now: STATUS_SUCCESS,
// STATUS_DELETE_PENDING or STATUS_SHARING_VIOLATION.
NTSTATUS NTAPI NtCheckFileShare(const FILE_SHARE_KEY* Key, ACCESS_MASK Access, ULONG ShareAccess);
// A delete of the file whose name is `HostPath` (UTF-8, `HostPathLength` bytes): while handles
// hold it open (each sharing delete) the name stays until the last one closes (STATUS_PENDING);
// STATUS_NOT_FOUND when no handle holds it (the caller removes the name itself);
// STATUS_DELETE_PENDING or STATUS_SHARING_VIOLATION as NtCheckFileShare.
NTSTATUS NTAPI NtDeleteFileShare(const FILE_SHARE_KEY* Key, const char* HostPath, ULONG HostPathLength);
}
