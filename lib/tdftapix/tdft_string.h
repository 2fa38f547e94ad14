// TDFT_STRING on the wire: a text's byte length is its UTF-16 characters with their terminator,
// rounded up to 8 bytes; the text follows, zero-padded to that length.
#pragma once

#include <cstddef>

#include <windows.h>

// Byte length of a text of `chars` characters on the wire: with its NUL, rounded up to 8.
constexpr ULONG TdftNameBytes(size_t chars) { return static_cast<ULONG>(((chars + 1) * 2 + 7) & ~size_t{7}); }
