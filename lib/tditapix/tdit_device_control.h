// The request forms every device proxy of the library shares: an I/O control on an open handle
// with the proxies' result convention, and the 264-byte link-path record.
#pragma once

#include <windows.h>

namespace tdit {

// 0 on success; E_FAIL for a closed handle; the failed call's Win32 error, or E_FAIL without one.
HRESULT TditIoControl(HANDLE device, ULONG code, const void* in, ULONG inLength, void* out, ULONG outLength);

// {u8 set, 3 pad, char path[260]}: a null or empty path gives an empty string.
struct TditLinkPathRecord {
  BYTE set;
  BYTE reserved[3];
  char path[260];
};
static_assert(sizeof(TditLinkPathRecord) == 264);
TditLinkPathRecord LinkPathRecord(BYTE set, const char* path);

// Copies the path of an answered get into buffer (length bytes with the terminator).
HRESULT CopyLinkPath(const TditLinkPathRecord& answer, char* buffer, UINT32 length);

}  // namespace tdit
