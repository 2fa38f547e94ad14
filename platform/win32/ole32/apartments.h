// COM apartments: each thread that uses COM enters one with CoInitializeEx and leaves it with as
// many CoUninitialize calls.
//
// A single-threaded apartment (COINIT_APARTMENTTHREADED) is its thread: its objects are called on
// that thread only. Calls from other apartments travel as messages to a hidden window of the
// thread and run when its message loop serves them, while the caller waits (see
// interface_marshaling.h for handing an object to another apartment). The multithreaded apartment
// (COINIT_MULTITHREADED) is one per process, shared by every thread that joins it; its objects
// are called directly from any thread.
//
// CoInitializeEx again on the same thread with the same model: S_FALSE, and one more
// CoUninitialize is owed. With the other model: RPC_E_CHANGED_MODE and nothing is owed. The
// thread's last CoUninitialize ends its share of the apartment; when an apartment ends, the
// references it held for other apartments are released (their proxies then answer
// RPC_E_DISCONNECTED) and the server libraries that say they can unload are unloaded.
// CoUninitialize on a thread that is not initialised is a verifier failure. A thread that never
// called CoInitializeEx belongs to the multithreaded apartment while that exists (an implicit
// member, APTTYPEQUALIFIER_IMPLICIT_MTA): it may create and call objects there.
#pragma once

#include "com_base.h"

typedef enum _APTTYPE {
  APTTYPE_CURRENT = -1,
  APTTYPE_STA = 0,
  APTTYPE_MTA = 1,
  APTTYPE_NA = 2,
  APTTYPE_MAINSTA = 3,
} APTTYPE;

typedef enum _APTTYPEQUALIFIER {
  APTTYPEQUALIFIER_NONE = 0,
  APTTYPEQUALIFIER_IMPLICIT_MTA = 1,
  APTTYPEQUALIFIER_NA_ON_MTA = 2,
  APTTYPEQUALIFIER_NA_ON_STA = 3,
  APTTYPEQUALIFIER_NA_ON_IMPLICIT_MTA = 4,
  APTTYPEQUALIFIER_NA_ON_MAINSTA = 5,
  APTTYPEQUALIFIER_APPLICATION_STA = 6,
} APTTYPEQUALIFIER;

extern "C" {
// The same as CoInitializeEx(pvReserved, COINIT_APARTMENTTHREADED).
HRESULT WINAPI CoInitialize(LPVOID pvReserved);
// pvReserved must be null and dwCoInit made of the COINIT_ flags of com_base.h (E_INVALIDARG). E_OUTOFMEMORY when the apartment's window cannot be made.
HRESULT WINAPI CoInitializeEx(LPVOID pvReserved, DWORD dwCoInit);
void WINAPI CoUninitialize();
// The first single-threaded apartment of the process is its main one (APTTYPE_MAINSTA).
// CO_E_NOTINITIALIZED on a thread outside every apartment; E_INVALIDARG for a null pointer.
HRESULT WINAPI CoGetApartmentType(APTTYPE* pAptType, APTTYPEQUALIFIER* pAptQualifier);
}
