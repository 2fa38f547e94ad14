// GUIDs as text: the braced registry form "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" (written in
// uppercase, read in either case, nothing else accepted), program identifiers (ProgIDs) looked up
// in the computer's HKCR, and new GUIDs.
#pragma once

#include "com_base.h"

extern "C" {
// The braced form, or else a ProgID (HKCR\<ProgID>\CLSID). CO_E_CLASSSTRING when it is neither,
// with *pclsid set to CLSID_NULL; E_INVALIDARG for a null string or result pointer.
HRESULT WINAPI CLSIDFromString(LPCOLESTR lpsz, LPCLSID pclsid);
// The braced form only: E_INVALIDARG for anything else (*lpiid set to IID_NULL).
HRESULT WINAPI IIDFromString(LPCOLESTR lpsz, LPIID lpiid);
// The text in memory from CoTaskMemAlloc, which the caller frees with CoTaskMemFree.
HRESULT WINAPI StringFromCLSID(REFCLSID rclsid, LPOLESTR* lplpsz);
HRESULT WINAPI StringFromIID(REFIID rclsid, LPOLESTR* lplpsz);
// Writes the braced form and its terminator; returns 39, or 0 (nothing written) when cchMax is
// smaller than that.
int WINAPI StringFromGUID2(REFGUID rguid, LPOLESTR lpsz, int cchMax);
// HKCR\<ProgID>\CLSID's default value. CO_E_CLASSSTRING when there is none or it does not parse.
HRESULT WINAPI CLSIDFromProgID(LPCOLESTR lpszProgID, LPCLSID lpclsid);
// HKCR\CLSID\{clsid}\ProgID's default value, in CoTaskMemAlloc memory. REGDB_E_CLASSNOTREG when
// the class has none.
HRESULT WINAPI ProgIDFromCLSID(REFCLSID clsid, LPOLESTR* lplpszProgID);
// A random (version 4) GUID.
HRESULT WINAPI CoCreateGuid(GUID* pguid);
}
