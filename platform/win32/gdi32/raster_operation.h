// Raster operations: how a pattern (P, the brush), a source (S) and the destination (D) mix into
// the pixel written. A ROP3 code's byte is the truth table of the mix, bit (P << 2 | S << 1 | D);
// each bit of a pixel is mixed on its own, so one evaluator serves all 256 codes. A ROP2 (R2_ code
// of SetROP2, for pens and fills) is the same table over P and D alone.
#pragma once

#include "gdi_types.h"

#define SRCCOPY 0x00CC0020
#define SRCPAINT 0x00EE0086
#define SRCAND 0x008800C6
#define SRCINVERT 0x00660046
#define SRCERASE 0x00440328
#define NOTSRCCOPY 0x00330008
#define NOTSRCERASE 0x001100A6
#define MERGECOPY 0x00C000CA
#define MERGEPAINT 0x00BB0226
#define PATCOPY 0x00F00021
#define PATPAINT 0x00FB0A09
#define PATINVERT 0x005A0049
#define DSTINVERT 0x00550009
#define BLACKNESS 0x00000042
#define WHITENESS 0x00FF0062
#define NOMIRRORBITMAP 0x80000000
#define CAPTUREBLT 0x40000000

namespace platform::win32::gdi32 {

// The truth table of a ROP3 code (its bits 16 to 23).
constexpr BYTE Rop3Table(DWORD rop) { return static_cast<BYTE>(rop >> 16); }
// The ROP3 table that mixes as the R2_ code `rop2` does (the source unused).
BYTE Rop3OfRop2(INT rop2);

bool UsesSource(BYTE table);
bool UsesPattern(BYTE table);
bool UsesDestination(BYTE table);

// The mix of pattern, source and destination words by the table.
DWORD ApplyRop3(BYTE table, DWORD pattern, DWORD source, DWORD destination);

}  // namespace platform::win32::gdi32
