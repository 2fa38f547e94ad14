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
// The object is made in the caller's apartment whatever the class's ThreadingModel says.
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
HRESULT CoGetClassObject(REFCLSID rclsid, DWORD dwClsContext, LPVOID pvReserved, REFIID riid, LPVOID* ppv);
HRESULT CoCreateInstance(REFCLSID rclsid, LPUNKNOWN pUnkOuter, DWORD dwClsContext, REFIID riid, LPVOID* ppv);
void CoFreeUnusedLibraries();
// The delay is not kept: libraries that can unload are unloaded at once.
void CoFreeUnusedLibrariesEx(DWORD dwUnloadDelay, DWORD dwReserved);
}
