// Activation of COM classes: CoGetClassObject and CoCreateInstance for in-process servers, and
// the unloading of server libraries that are no longer used.
//
// A class is found, in this order, among the platform's built-in classes (com_activation_control.h)
// and in the computer's registry: HKCR\CLSID\{clsid}\InprocServer32, whose default value is the
// server library's Windows path (REG_EXPAND_SZ is expanded). The library is loaded with
// LoadLibraryW (the search rules of module_loader.h apply to a bare name) and stays loaded, once
// per process, until CoFreeUnusedLibraries finds that its DllCanUnloadNow answers S_OK (a library
// without that export stays for good). Its DllGetClassObject gives the class object.
//
// The InprocServer32 key's ThreadingModel: an "Apartment" class (or one without a model) asked
// for from the multithreaded apartment is made in the host apartment (host_apartment.h) and the
// caller gets a proxy (E_NOINTERFACE when the interface has none); otherwise ("Both", "Free",
// "Neutral", or a caller in a single-threaded apartment) the object is made in the caller's
// apartment. Built-in classes are always made in the caller's apartment.
//
// Results: CO_E_NOTINITIALIZED outside every apartment; E_POINTER for a null result pointer;
// REGDB_E_CLASSNOTREG for a class that is not registered or not as an in-process server, or when
// the context excludes CLSCTX_INPROC_SERVER; CO_E_DLLNOTFOUND when the library cannot be loaded;
// CO_E_ERRORINDLL when it lacks DllGetClassObject; otherwise what the server answers
// (CLASS_E_CLASSNOTAVAILABLE, CLASS_E_NOAGGREGATION, E_NOINTERFACE ...).
#pragma once

#include "com_base.h"

extern "C" {
// pvReserved (a COSERVERINFO) must be null: E_INVALIDARG.
HRESULT WINAPI CoGetClassObject(REFCLSID rclsid, DWORD dwClsContext, LPVOID pvReserved, REFIID riid, LPVOID* ppv);
HRESULT WINAPI CoCreateInstance(REFCLSID rclsid, LPUNKNOWN pUnkOuter, DWORD dwClsContext, REFIID riid, LPVOID* ppv);
void WINAPI CoFreeUnusedLibraries();
// The delay is not kept: libraries that can unload are unloaded at once.
void WINAPI CoFreeUnusedLibrariesEx(DWORD dwUnloadDelay, DWORD dwReserved);
}
