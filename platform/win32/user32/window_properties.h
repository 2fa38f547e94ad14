// Window properties (SetPropW and its neighbours): named handles a window carries, kept by the
// window station so that any program may read them; only the window's own program sets or removes
// them. A name is a string or an atom (MAKEINTATOM); names match without regard to case.
#pragma once

#include "user32_types.h"

typedef BOOL (CALLBACK* PROPENUMPROCW)(HWND hwnd, LPCWSTR name, HANDLE value);

extern "C" {
BOOL WINAPI SetPropW(HWND hwnd, LPCWSTR name, HANDLE value);
// Null when the window has no such property.
HANDLE WINAPI GetPropW(HWND hwnd, LPCWSTR name);
HANDLE WINAPI RemovePropW(HWND hwnd, LPCWSTR name);
// Calls `proc` for each property until it answers FALSE; its last answer, -1 when there were none.
INT WINAPI EnumPropsW(HWND hwnd, PROPENUMPROCW proc);
}
