// The completion side of overlapped requests on device handles: collecting a request's result
// and cancelling requests.
#pragma once

#include "../../base/windows_types.h"

extern "C" {
// The result of the request whose OVERLAPPED this is: TRUE with the bytes moved, FALSE with the
// request's error, or FALSE with ERROR_IO_INCOMPLETE while it runs and bWait is FALSE. With
// bWait it waits for the OVERLAPPED's event (or, without one, for the handle's).
BOOL WINAPI GetOverlappedResult(HANDLE hFile, LPOVERLAPPED lpOverlapped, LPDWORD lpNumberOfBytesTransferred, BOOL bWait);
// Cancels the calling thread's requests on the handle.
BOOL WINAPI CancelIo(HANDLE hFile);
// Cancels the request of that OVERLAPPED, or every request on the handle when it is null;
// FALSE with ERROR_NOT_FOUND when there was none. Neither call waits for the requests to end.
BOOL WINAPI CancelIoEx(HANDLE hFile, LPOVERLAPPED lpOverlapped);
}
