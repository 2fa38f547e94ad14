// SHCreateMemStream: an IStream over a growable block of memory, for code that reads or writes
// bytes through a stream (GDI+ decoding an image from bytes held in memory).
#pragma once

#include "../../base/objidl.h"

extern "C" {
// A new stream holding a copy of the cbInit bytes at pInit (none when pInit is null), positioned
// at its start, with one reference. Null when the memory cannot be had.
IStream* WINAPI SHCreateMemStream(const BYTE* pInit, UINT cbInit);
}
