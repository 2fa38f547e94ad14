// The request forms every device proxy of the library shares: an I/O control on an open handle
// with the proxies' result convention, and the 264-byte link-path record.
#pragma once

#include <windows.h>

#include "tdit_device_interfaces.h"

namespace tdit {

// 0 on success; E_FAIL for a closed handle; the failed call's Win32 error, or E_FAIL without one.
HRESULT TditIoControl(HANDLE device, ULONG code, const void* in, ULONG inLength, void* out, ULONG outLength);

// {u8 set, 3 pad, u32 value}: the form of the filter mask, the peer side and the edge state.
struct TditValueRecord {
  BYTE set;
  BYTE reserved[3];
  ULONG value;
};
static_assert(sizeof(TditValueRecord) == 8);

// {u8 set, 3 pad, char path[260]}: a null or empty path gives an empty string.
struct TditLinkPathRecord {
  BYTE set;
  BYTE reserved[3];
  char path[260];
};
static_assert(sizeof(TditLinkPathRecord) == 264);
TditLinkPathRecord LinkPathRecord(BYTE set, const char* path);

// The link path the driver behind `device` holds, read with its link-path I/O control into buffer
// (length bytes with the terminator); E_INVALIDARG for a null buffer or length 0.
HRESULT ReadLinkPath(ITditDevice* device, ULONG code, char* buffer, UINT32 length);
// Hands it `path` (null or empty: an empty path).
HRESULT WriteLinkPath(ITditDevice* device, ULONG code, const char* path);

}  // namespace tdit
