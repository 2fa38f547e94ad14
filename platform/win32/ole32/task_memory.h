// Memory that COM calls hand across interfaces: whoever receives a block frees it with
// CoTaskMemFree, whatever module allocated it.
#pragma once

#include "../../base/windows_types.h"

extern "C" {
LPVOID CoTaskMemAlloc(SIZE_T cb);
LPVOID CoTaskMemRealloc(LPVOID pv, SIZE_T cb);
// Null is accepted and ignored.
void CoTaskMemFree(LPVOID pv);
}
