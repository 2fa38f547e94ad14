// GetStockObject: the predefined brushes, pens, fonts and palette, each one fixed handle for the
// life of the process. Nothing draws with them yet; a window class takes a brush as background.
#pragma once

#include "../../base/windows_types.h"
#include "../user32/user32_types.h"

typedef void* HGDIOBJ;

#define BLACK_BRUSH 4

extern "C" {
// The stock object of index i (WHITE_BRUSH 0 ... DC_PEN 19, 9 is not used); null for any other.
HGDIOBJ GetStockObject(INT i);
}
