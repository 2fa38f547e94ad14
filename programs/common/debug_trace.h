// The program's debug lines: one OutputDebugStringA record per line, with the program's prefix
// "[TDFT] ". A message longer than the line buffer is cut to fit; nothing is written to a file.
// Called from every thread.
#pragma once

#include <windows.h>

void TraceDebug(const char* format, ...);
// A line that stands out: a line of 72 '!' characters, the message line, the same '!' line.
void TraceDebugBanner(const char* format, ...);
