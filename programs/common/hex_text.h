// HexTextToInt: a colour or number written as hexadecimal text ("bdbdbd"), the first digit the
// most significant. Letters of either case; a character that is no digit counts as 0 and keeps
// its place; "" is 0. Computed in unsigned 32 bits, so more than eight digits wrap.
#pragma once

#include <windows.h>

int HexTextToInt(const char* text);
