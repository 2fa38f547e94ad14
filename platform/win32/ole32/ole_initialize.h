// OleInitialize and OleUninitialize: a thread that uses the OLE clipboard or drag and drop
// initialises OLE first, and uninitialises it as many times as it initialised it.
//
// The first OleInitialize on a thread gives S_OK, each further one S_FALSE; pvReserved must be
// null (E_INVALIDARG). The thread's last OleUninitialize flushes the OLE clipboard when this
// thread's data object is on it (ole_clipboard.h), so that what it offered stays there. An
// OleUninitialize with no OleInitialize before it is a verifier failure.
#pragma once

#include "../../base/windows_types.h"

extern "C" {
HRESULT OleInitialize(LPVOID pvReserved);
void OleUninitialize();
}

namespace platform::win32::ole32 {

// Whether the calling thread has initialised OLE and not yet uninitialised it.
bool OleInitializedOnThisThread();

}  // namespace platform::win32::ole32
