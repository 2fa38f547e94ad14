// UTF-16 text: bounded length, ordinal and case-insensitive comparison, and conversions between
// UTF-16, UTF-8 and the ANSI code page.
//
// Conversions never guess: malformed input (an unpaired surrogate in UTF-16; an overlong form, a
// value above U+10FFFF, an encoded surrogate, a stray continuation byte or a truncated sequence in
// UTF-8; a character the ANSI code page cannot hold) makes the conversion fail.
//
// The ANSI code page is fixed to Windows-1252. Every byte has a meaning there: 0x80-0x9F carry the
// Windows-1252 table, and the five bytes that table leaves unassigned (0x81, 0x8D, 0x8F, 0x90,
// 0x9D) map to the C1 control of the same value, as Windows maps them. So ANSI -> UTF-16 always
// succeeds; UTF-16 -> ANSI fails on any character outside the code page.
//
// Case-insensitive comparison upper-cases each UTF-16 unit with UpcaseChar and compares the
// results ordinally; it depends on no locale. UpcaseChar maps one unit to one unit:
//   - ASCII a-z;
//   - Latin-1: U+00E0-U+00FE except U+00F7, and U+00FF -> U+0178 (U+00DF sharp s stays);
//   - Latin Extended-A: the lower member of each case pair in U+0100-U+017F (U+0131 dotless i,
//     U+0138, U+0149 and U+017F long s stay);
//   - Greek small letters U+03B1-U+03CB (final sigma U+03C2 -> U+03A3) and U+03AC-U+03AF,
//     U+03CC-U+03CE with their accented capitals;
//   - Cyrillic U+0430-U+044F and U+0450-U+045F;
//   - fullwidth Latin U+FF41-U+FF5A.
// Everything else, surrogates included, is left as it is. No mapping changes the length of text.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "windows_types.h"

namespace platform {

// Units before the first NUL, looking at no more than maxCount units (maxCount when none is
// found). A null pointer has length 0.
size_t TextLength(const WCHAR* s, size_t maxCount);
// The text before the first NUL as a view, bounded by maxCount units; empty for a null pointer.
std::u16string_view TextView(const WCHAR* s, size_t maxCount);

// Ordinal comparison by UTF-16 unit value: negative, zero or positive.
int CompareText(std::u16string_view a, std::u16string_view b);
// Comparison after UpcaseChar on every unit: negative, zero or positive.
int CompareTextInsensitive(std::u16string_view a, std::u16string_view b);
WCHAR UpcaseChar(WCHAR c);
// The inverse of UpcaseChar: the lower-case unit UpcaseChar maps to `c` (U+03A3 gives U+03C3, not
// the final sigma), or `c` itself when there is none.
WCHAR DowncaseChar(WCHAR c);
// `text` with UpcaseChar applied to every unit.
std::u16string UpcaseText(std::u16string_view text);

// Copies at most count-1 units of `source` (up to its NUL) into `dest` and terminates it. Returns
// false, with `dest` still terminated, when the source did not fit. count 0 writes nothing.
bool CopyText(WCHAR* dest, size_t count, std::u16string_view source);

// Strict conversions; false on malformed input (`out` then holds no defined text).
bool Utf8ToUtf16(std::string_view in, std::u16string& out);
bool Utf16ToUtf8(std::u16string_view in, std::string& out);
// The same, throwing std::invalid_argument on malformed input.
std::u16string WidenUtf8(std::string_view in);
std::string NarrowUtf16(std::u16string_view in);

// Windows-1252 <-> UTF-16.
bool AnsiToUtf16(std::string_view in, std::u16string& out);
// A NUL-terminated Windows-1252 text of at most maxCount bytes in UTF-16; empty for a null pointer.
std::u16string WidenAnsiText(const char* s, size_t maxCount);
bool Utf16ToAnsi(std::u16string_view in, std::string& out);

}  // namespace platform
