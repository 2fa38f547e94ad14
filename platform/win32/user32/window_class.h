// Window classes: registration by name (compared without regard to case) and module instance.
#pragma once

#include "user32_types.h"

extern "C" {
ATOM WINAPI RegisterClassW(const WNDCLASSW* wc);
ATOM WINAPI RegisterClassExW(const WNDCLASSEXW* wc);
BOOL WINAPI UnregisterClassW(LPCWSTR className, HINSTANCE instance);
INT WINAPI GetClassNameW(HWND hwnd, LPWSTR className, INT maxCount);
}
