// A link driver's settings under its service key: values of the "Parameters" subkey and of its
// numbered instance subkeys ("Parameters\0000"). The driver names the root once, its copy of the
// registry path DriverEntry received; every routine then builds "<root>\<subkey>" and opens it as
// a kernel handle, case-insensitively.
//
// A read accepts a value of any type: it copies the stored data when it fits in the caller's
// buffer and succeeds without copying anything when the data is longer, so callers keep their
// defaults. A write creates or opens the key (only the last key of the path is created) and stores
// the bytes as REG_BINARY. STATUS_INVALID_PARAMETER for an empty name, a null buffer or a zero
// size; STATUS_UNSUCCESSFUL when no root is set; otherwise the status of the key services.
// PASSIVE_LEVEL only.
#pragma once

#include <wdm.h>

extern "C" {

// `root` must stay valid until the driver unloads; null clears it.
VOID SetParameterRoot(PCUNICODE_STRING root);

NTSTATUS ReadParameter(PCWSTR name, ULONG size, PVOID buffer);
NTSTATUS WriteParameter(PCWSTR name, ULONG size, PVOID buffer);
// On the subkey "Parameters\%04lX" of `instance`.
NTSTATUS WriteInstanceParameter(ULONG instance, PCWSTR name, ULONG size, PVOID buffer);
}
