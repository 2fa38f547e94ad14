// The window tree in z-order: siblings, children, owners, ancestors and enumeration. Top-level
// windows are the desktop's children; there is no desktop window handle yet, so GA_PARENT of a
// top-level window and SetParent's answer for one are null.
#pragma once

#include "user32_types.h"

typedef BOOL (CALLBACK* WNDENUMPROC)(HWND hwnd, LPARAM lParam);

extern "C" {
HWND GetWindow(HWND hwnd, UINT relation);
HWND GetTopWindow(HWND hwnd);
HWND GetNextWindow(HWND hwnd, UINT relation);
BOOL EnumWindows(WNDENUMPROC proc, LPARAM lParam);
// Every descendant, depth first in z-order: a child, then its own children, then its next sibling.
BOOL EnumChildWindows(HWND parent, WNDENUMPROC proc, LPARAM lParam);
BOOL EnumThreadWindows(DWORD threadId, WNDENUMPROC proc, LPARAM lParam);
HWND GetAncestor(HWND hwnd, UINT kind);
BOOL IsChild(HWND parent, HWND hwnd);
// The window keeps its place on the screen; its styles are the caller's to change.
HWND SetParent(HWND hwnd, HWND parent);
}
