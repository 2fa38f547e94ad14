// The safe string functions (counted in characters) the system's code calls, with their Windows
// names and results. Every function keeps the destination terminated, also when it fails:
//   STRSAFE_E_INVALID_PARAMETER   the destination count is 0 or above STRSAFE_MAX_CCH, or the
//                                 destination to append to holds no terminator within its count;
//   STRSAFE_E_INSUFFICIENT_BUFFER the result did not fit: the destination holds as much of it as
//                                 fits, terminated.
// A null destination, source or format is a verifier failure (Windows would fault).
#pragma once

#include <cstdarg>
#include <cstddef>

#include "windows_types.h"
#include "winerror.h"

constexpr size_t STRSAFE_MAX_CCH = 2147483647;

HRESULT WINAPI StringCchCopyW(LPWSTR dest, size_t cchDest, LPCWSTR src);
HRESULT WINAPI StringCchCopyA(LPSTR dest, size_t cchDest, LPCSTR src);
HRESULT WINAPI StringCchCatW(LPWSTR dest, size_t cchDest, LPCWSTR src);
HRESULT WINAPI StringCchLengthW(LPCWSTR psz, size_t cchMax, size_t* pcchLength);
HRESULT StringCchPrintfW(LPWSTR dest, size_t cchDest, LPCWSTR format, ...);
HRESULT StringCchPrintfA(LPSTR dest, size_t cchDest, LPCSTR format, ...);
HRESULT WINAPI StringCchVPrintfW(LPWSTR dest, size_t cchDest, LPCWSTR format, va_list args);
HRESULT WINAPI StringCchVPrintfA(LPSTR dest, size_t cchDest, LPCSTR format, va_list args);
