// Memory that COM calls hand across interfaces: whoever receives a block frees it with
// CoTaskMemFree, whatever module allocated it.
#pragma once

#include "../../base/windows_types.h"

extern "C" {
LPVOID WINAPI CoTaskMemAlloc(SIZE_T cb);
LPVOID WINAPI CoTaskMemRealloc(LPVOID pv, SIZE_T cb);
// Null is accepted and ignored.
void WINAPI CoTaskMemFree(LPVOID pv);
}
