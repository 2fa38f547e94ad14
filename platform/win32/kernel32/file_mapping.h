// File mappings: CreateFileMappingW, OpenFileMappingW, MapViewOfFile, UnmapViewOfFile,
// FlushViewOfFile.
//
// A mapping of the paging file (hFile INVALID_HANDLE_VALUE, PAGE_READWRITE or PAGE_READONLY) is
// memory the programs of a computer share, by name ("Local\X", "Global\X" or "X", in the
// namespace of the named events and mutexes) or by handle: every view of it, in any program, is
// the same memory, zeroed at the start, so what one program writes another sees at once. The
// mapping lives while a handle or a view holds it; its name goes with the last one.
//
// A mapping of a file is read-only (PAGE_READONLY, FILE_MAP_READ) and unnamed. A view of it is a
// private read-only copy of its part of the file, read when the view is mapped. So a file that
// shrinks underneath (another program truncates it) can never kill the process: the part past the
// new end reads as zeros, where a host memory mapping would raise SIGBUS.
//
// Views of either kind stay valid after the mapping's handles are closed, as on Windows; writing
// into a read-only view faults, as it does on Windows.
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
#define FILE_MAP_ALL_ACCESS 0x000F001Fu
#define SEC_COMMIT 0x08000000u

extern "C" {
HANDLE WINAPI CreateFileMappingW(HANDLE hFile, LPSECURITY_ATTRIBUTES lpFileMappingAttributes, DWORD flProtect,
                          DWORD dwMaximumSizeHigh, DWORD dwMaximumSizeLow, LPCWSTR lpName);
LPVOID WINAPI MapViewOfFile(HANDLE hFileMappingObject, DWORD dwDesiredAccess, DWORD dwFileOffsetHigh, DWORD dwFileOffsetLow,
                     SIZE_T dwNumberOfBytesToMap);
// ERROR_INVALID_ADDRESS (and a verifier failure) when lpBaseAddress is not the start of a view.
BOOL WINAPI UnmapViewOfFile(LPCVOID lpBaseAddress);
HANDLE WINAPI OpenFileMappingW(DWORD dwDesiredAccess, BOOL bInheritHandle, LPCWSTR lpName);
// Views of the paging file are the memory itself and views of files are copies: there is nothing
// to write back. ERROR_INVALID_ADDRESS when the address is in no view.
BOOL WINAPI FlushViewOfFile(LPCVOID lpBaseAddress, SIZE_T dwNumberOfBytesToFlush);
}

namespace platform::win32 {

// Offsets of views are multiples of this, as on Windows.
constexpr ULONGLONG kAllocationGranularity = 0x10000;

}  // namespace platform::win32
