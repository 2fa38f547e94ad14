// The host apartment: a single-threaded apartment of ole32's own, on a thread that always serves
// its messages, where apartment-threaded classes that a multithreaded caller asks for are made.
// The caller gets a proxy (interface_marshaling_control.h), so the class's objects still run on
// one thread only, as their ThreadingModel says. Class objects are reached through a proxy of
// IClassFactory whose CreateInstance hands the new object back through a proxy too (aggregation
// across apartments is refused: CLASS_E_NOAGGREGATION).
//
// The host starts at the first such request and ends when it is the last apartment of the process.
#pragma once

#include <functional>

#include "com_base.h"

namespace platform::win32::com {

// Runs `make` on the host's thread, where it puts an interface `riid` of a new object in its
// argument, and gives the caller that interface through a proxy.
HRESULT MakeInHostApartment(REFIID riid, const std::function<HRESULT(void**)>& make, void** ppv);

// What CoUninitialize calls after an apartment has ended.
void EndHostApartmentIfAlone();

}  // namespace platform::win32::com
