// The configuration manager's device-node calls (cfgmgr32): a device instance handle (DEVINST)
// stands for one device instance id, over the kernel's Plug and Play system calls.
//
// A DEVINST is a number of this process, handed out the first time an id is seen (by SetupDi or
// CM_Get_Parent) and kept for that id from then on; numbers are never reused. The handle stays
// valid after its device has gone: CM_Get_Device_IDW still names it, CM_Get_Parent answers
// CR_NO_SUCH_DEVNODE.
#pragma once

#include "../../base/windows_types.h"

typedef DWORD DEVINST, *PDEVINST;
typedef DWORD CONFIGRET;

#define CR_SUCCESS 0x00000000
#define CR_INVALID_POINTER 0x00000003
#define CR_INVALID_FLAG 0x00000004
#define CR_INVALID_DEVNODE 0x00000005
#define CR_INVALID_DEVINST CR_INVALID_DEVNODE
#define CR_NO_SUCH_DEVNODE 0x0000000D
#define CR_NO_SUCH_DEVINST CR_NO_SUCH_DEVNODE
#define CR_FAILURE 0x00000013
#define CR_BUFFER_SMALL 0x0000001A

// The longest device instance id, without its terminating NUL.
#define MAX_DEVICE_ID_LEN 200

extern "C" {
// The parent of dnDevInst. The root of the tree and a device no longer in it: CR_NO_SUCH_DEVNODE.
CONFIGRET WINAPI CM_Get_Parent(PDEVINST pdnDevInst, DEVINST dnDevInst, ULONG ulFlags);
// The device instance id, NUL-terminated; BufferLen is in characters. An id whose terminator does
// not fit gives CR_BUFFER_SMALL and writes nothing (Windows would hand back an id without its
// terminator when only the terminator is missing; no caller can tell that from a complete one).
CONFIGRET WINAPI CM_Get_Device_IDW(DEVINST dnDevInst, PWSTR Buffer, ULONG BufferLen, ULONG ulFlags);
}
