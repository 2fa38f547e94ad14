// Read-only file mappings: CreateFileMappingW (PAGE_READONLY), MapViewOfFile (FILE_MAP_READ),
// UnmapViewOfFile.
//
// A view is a private read-only copy of its part of the file, read when the view is mapped. So a
// file that shrinks underneath (another program truncates it) can never kill the process: the part
// past the new end reads as zeros, where a host memory mapping would raise SIGBUS. Views stay valid
// after the mapping and file handles are closed, as on Windows; writing into a view faults, as it
// does on Windows.
#pragma once

#include "../../base/windows_types.h"

#define PAGE_NOACCESS 0x01u
#define PAGE_READONLY 0x02u
#define PAGE_READWRITE 0x04u
#define PAGE_WRITECOPY 0x08u
#define FILE_MAP_COPY 0x0001u
#define FILE_MAP_WRITE 0x0002u
#define FILE_MAP_READ 0x0004u
#define FILE_MAP_EXECUTE 0x0020u

extern "C" {
HANDLE CreateFileMappingW(HANDLE hFile, LPSECURITY_ATTRIBUTES lpFileMappingAttributes, DWORD flProtect,
                          DWORD dwMaximumSizeHigh, DWORD dwMaximumSizeLow, LPCWSTR lpName);
LPVOID MapViewOfFile(HANDLE hFileMappingObject, DWORD dwDesiredAccess, DWORD dwFileOffsetHigh, DWORD dwFileOffsetLow,
                     SIZE_T dwNumberOfBytesToMap);
BOOL UnmapViewOfFile(LPCVOID lpBaseAddress);
}

namespace platform::win32 {

// Offsets of views are multiples of this, as on Windows.
constexpr ULONGLONG kAllocationGranularity = 0x10000;

}  // namespace platform::win32
