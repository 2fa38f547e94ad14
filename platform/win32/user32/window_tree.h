// The window tree in z-order: siblings, children, owners, ancestors and enumeration. Top-level
// windows are the desktop's children; there is no desktop window handle yet, so GA_PARENT of a
// top-level window and SetParent's answer for one are null.
#pragma once

#include "user32_types.h"

typedef BOOL (CALLBACK* WNDENUMPROC)(HWND hwnd, LPARAM lParam);

extern "C" {
HWND WINAPI GetWindow(HWND hwnd, UINT relation);
HWND WINAPI GetTopWindow(HWND hwnd);
HWND WINAPI GetNextWindow(HWND hwnd, UINT relation);
BOOL WINAPI EnumWindows(WNDENUMPROC proc, LPARAM lParam);
// Every descendant, depth first in z-order: a child, then its own children, then its next sibling.
BOOL WINAPI EnumChildWindows(HWND parent, WNDENUMPROC proc, LPARAM lParam);
BOOL WINAPI EnumThreadWindows(DWORD threadId, WNDENUMPROC proc, LPARAM lParam);
HWND WINAPI GetAncestor(HWND hwnd, UINT kind);
BOOL WINAPI IsChild(HWND parent, HWND hwnd);
// The window keeps its place on the screen; its styles are the caller's to change.
HWND WINAPI SetParent(HWND hwnd, HWND parent);
}
