// Device files: handles on the kernel's devices, opened by their Win32 device paths ("\\.\name",
// and "\\?\" device interface paths with an optional channel tail such as "\DmaSet2"), with reads,
// writes and I/O controls through the system calls.
//
// A handle opened without FILE_FLAG_OVERLAPPED is synchronous: every request returns when it has
// completed. On an overlapped handle a request may return FALSE with ERROR_IO_PENDING; the kernel
// then fills the OVERLAPPED's Internal (status) and InternalHigh (bytes) and signals its hEvent
// when the request completes (GetOverlappedResult, overlapped_io.h). An OVERLAPPED without an
// event is signalled through the handle itself.
#pragma once

#include "../../base/windows_types.h"

extern "C" {
// lpBytesReturned may be null only with an OVERLAPPED. A driver's warning status (for example
// output that did not fit) returns FALSE with its error and the bytes it reported.
BOOL WINAPI DeviceIoControl(HANDLE hDevice, DWORD dwIoControlCode, LPVOID lpInBuffer, DWORD nInBufferSize,
                     LPVOID lpOutBuffer, DWORD nOutBufferSize, LPDWORD lpBytesReturned, LPOVERLAPPED lpOverlapped);
}
