// Window classes: registration by name (compared without regard to case) and module instance.
#pragma once

#include "user32_types.h"

extern "C" {
ATOM RegisterClassW(const WNDCLASSW* wc);
ATOM RegisterClassExW(const WNDCLASSEXW* wc);
BOOL UnregisterClassW(LPCWSTR className, HINSTANCE instance);
INT GetClassNameW(HWND hwnd, LPWSTR className, INT maxCount);
}
