// OleInitialize and OleUninitialize: a thread that uses the OLE clipboard or drag and drop
// initialises OLE first, and uninitialises it as many times as it initialised it.
//
// OleInitialize enters the thread into a single-threaded apartment (CoInitializeEx, apartments.h)
// and OleUninitialize leaves it again. The first OleInitialize on a thread gives S_OK (S_FALSE
// when COM was already initialised), each further one S_FALSE; a thread in the multithreaded
// apartment gets RPC_E_CHANGED_MODE; pvReserved must be null (E_INVALIDARG). The thread's last OleUninitialize flushes the OLE clipboard when this
// thread's data object is on it (ole_clipboard.h), so that what it offered stays there. An
// OleUninitialize with no OleInitialize before it is a verifier failure.
#pragma once

#include "../../base/windows_types.h"

extern "C" {
HRESULT WINAPI OleInitialize(LPVOID pvReserved);
void WINAPI OleUninitialize();
}

namespace platform::win32::ole32 {

// Whether the calling thread has initialised OLE and not yet uninitialised it.
bool OleInitializedOnThisThread();

}  // namespace platform::win32::ole32
