#include "raster_operation.h"

namespace platform::win32::gdi32 {
namespace {

// Bits of the table where the operand is 1 against where it is 0 differ when the operand counts.
bool Depends(BYTE table, int bit) {
  for (int i = 0; i < 8; ++i) {
    if ((i & bit) == 0 && ((table >> i) & 1) != ((table >> (i | bit)) & 1)) return true;
  }
  return false;
}

DWORD GeneralMix(BYTE table, DWORD p, DWORD s, DWORD d) {
  DWORD result = 0;
  for (int i = 0; i < 8; ++i) {
    if (((table >> i) & 1) == 0) continue;
    result |= ((i & 4) != 0 ? p : ~p) & ((i & 2) != 0 ? s : ~s) & ((i & 1) != 0 ? d : ~d);
  }
  return result;
}

}  // namespace

BYTE Rop3OfRop2(INT rop2) {
  unsigned truth = static_cast<unsigned>(rop2 - 1) & 0xF;  // bit (P << 1 | D)
  BYTE table = 0;
  for (int i = 0; i < 8; ++i) {
    int p = (i >> 2) & 1;
    int d = i & 1;
    if (((truth >> (p << 1 | d)) & 1) != 0) table = static_cast<BYTE>(table | (1u << i));
  }
  return table;
}

bool UsesSource(BYTE table) { return Depends(table, 2); }
bool UsesPattern(BYTE table) { return Depends(table, 4); }
bool UsesDestination(BYTE table) { return Depends(table, 1); }

DWORD ApplyRop3(BYTE table, DWORD p, DWORD s, DWORD d) {
  switch (table) {
    case 0x00: return 0;
    case 0xFF: return 0xFFFFFFFF;
    case 0xCC: return s;
    case 0xF0: return p;
    case 0xAA: return d;
    case 0x55: return ~d;
    case 0x33: return ~s;
    case 0xEE: return s | d;
    case 0x88: return s & d;
    case 0x66: return s ^ d;
    case 0x5A: return p ^ d;
    case 0xC0: return p & s;
    default: return GeneralMix(table, p, s, d);
  }
}

}  // namespace platform::win32::gdi32
