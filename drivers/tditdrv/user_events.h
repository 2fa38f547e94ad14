// The events user mode registers with the service (IOCTL_TDIT_REGISTER_EVENT) and the hot-key
// slots (IOCTL_TDIT_HOTKEY): each slot keeps the event object referenced and the file object that
// owns it; a client's release lets go of its own.
#pragma once

#include <wdm.h>

// The bytes of one key record.
constexpr ULONG kKeyRecordSize = 8;

// `buffer` is the request's system buffer of `inputLength` bytes; `mode` the requestor's.
NTSTATUS TditRegisterEvent(PFILE_OBJECT owner, KPROCESSOR_MODE mode, PUCHAR buffer, ULONG inputLength);
NTSTATUS TditRegisterHotKey(PFILE_OBJECT owner, KPROCESSOR_MODE mode, PUCHAR buffer, ULONG inputLength);
// Signals the event of hot-key slot 0 to 7; STATUS_INVALID_PARAMETER for another slot.
NTSTATUS TditSignalHotKeySlot(ULONG slot);
VOID TditReleaseRegistrationsOf(PFILE_OBJECT owner);
VOID TditReleaseAllRegistrations();
