// GetStockObject: the predefined brushes, pens, fonts and palette, each one fixed handle of the
// process's object table (gdi_object_table.h) for the life of the process. A window class takes
// a brush as background; DeleteObject leaves stock objects be.
#pragma once

#include "gdi_types.h"

#define WHITE_BRUSH 0
#define LTGRAY_BRUSH 1
#define GRAY_BRUSH 2
#define DKGRAY_BRUSH 3
#define BLACK_BRUSH 4
#define NULL_BRUSH 5
#define HOLLOW_BRUSH NULL_BRUSH
#define WHITE_PEN 6
#define BLACK_PEN 7
#define NULL_PEN 8
#define OEM_FIXED_FONT 10
#define ANSI_FIXED_FONT 11
#define ANSI_VAR_FONT 12
#define SYSTEM_FONT 13
#define DEVICE_DEFAULT_FONT 14
#define DEFAULT_PALETTE 15
#define SYSTEM_FIXED_FONT 16
#define DEFAULT_GUI_FONT 17
#define DC_BRUSH 18
#define DC_PEN 19

extern "C" {
// The stock object of index i (WHITE_BRUSH 0 ... DC_PEN 19, 9 is not used); null for any other.
HGDIOBJ WINAPI GetStockObject(INT i);
}
