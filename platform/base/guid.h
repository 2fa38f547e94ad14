// GUIDs: comparison, and the registry text form "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}".
//
// Formatting writes uppercase hex. Parsing accepts hex digits of either case and nothing else: the
// braces, the four dashes and exactly 38 characters are required (no spaces, no "0x", no missing
// braces).
//
// Constants are written with DEFINE_GUID(Name, 0x12345678, 0x1234, 0x1234, 0x12, 0x34, 0x56,
// 0x78, 0x9A, 0xBC, 0xDE, 0xF0): it defines an inline constant, so a header may hold it.
#pragma once

#include <cstring>

#include "windows_types.h"

#define DEFINE_GUID(name, l, w1, w2, b1, b2, b3, b4, b5, b6, b7, b8) \
  inline constexpr GUID name = {l, w1, w2, {b1, b2, b3, b4, b5, b6, b7, b8}}

inline bool IsEqualGUID(REFGUID a, REFGUID b) { return std::memcmp(&a, &b, sizeof(GUID)) == 0; }
inline bool operator==(REFGUID a, REFGUID b) { return IsEqualGUID(a, b); }
