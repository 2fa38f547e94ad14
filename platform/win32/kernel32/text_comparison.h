// String length and comparison: lstrlenW, lstrcmpW, lstrcmpiW, CompareStringW.
//
// One order, independent of any locale: texts compare by their UpcaseChar-ed units (ordinal
// values); case-sensitive comparisons then break a tie at the first unit that differs, a lower-case
// letter before its capital ("a" < "A" < "b"), as Windows sorts. NORM_IGNORECASE selects the
// case-insensitive form; CompareStringW's other flags and its locale do not change this order.
#pragma once

#include "../../base/windows_types.h"

typedef DWORD LCID;

#define LOCALE_SYSTEM_DEFAULT 0x0800u
#define LOCALE_USER_DEFAULT 0x0400u
#define LOCALE_INVARIANT 0x007Fu
#define NORM_IGNORECASE 0x00000001u
#define CSTR_LESS_THAN 1
#define CSTR_EQUAL 2
#define CSTR_GREATER_THAN 3

extern "C" {
int WINAPI lstrlenW(LPCWSTR lpString);
int WINAPI lstrcmpW(LPCWSTR lpString1, LPCWSTR lpString2);
int WINAPI lstrcmpiW(LPCWSTR lpString1, LPCWSTR lpString2);
int WINAPI CompareStringW(LCID Locale, DWORD dwCmpFlags, PCWSTR lpString1, int cchCount1, PCWSTR lpString2, int cchCount2);
}
