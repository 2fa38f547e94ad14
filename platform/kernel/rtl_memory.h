// Memory block routines.
#pragma once

#include <cstring>

#include "kernel_types.h"

inline VOID RtlZeroMemory(PVOID Destination, SIZE_T Length) { std::memset(Destination, 0, Length); }
inline VOID RtlFillMemory(PVOID Destination, SIZE_T Length, UCHAR Fill) { std::memset(Destination, Fill, Length); }
// The blocks must not overlap (RtlMoveMemory allows that).
inline VOID RtlCopyMemory(PVOID Destination, const VOID* Source, SIZE_T Length) {
  std::memcpy(Destination, Source, Length);
}
inline VOID RtlMoveMemory(PVOID Destination, const VOID* Source, SIZE_T Length) {
  std::memmove(Destination, Source, Length);
}

extern "C" {
// The number of leading bytes that are equal.
SIZE_T NTAPI RtlCompareMemory(const VOID* Source1, const VOID* Source2, SIZE_T Length);
}
