// Memory files a program makes and hands to its computer's kernel process, which maps them too:
// sealed against shrinking (a program that cut one short would leave the kernel's view pointing
// past its end) and against growing.
#pragma once

#include <cstdint>

namespace platform {

// Makes a memory file of `length` bytes named `name`, sealed, and maps all of it shared at
// `*view` (its pages come as they are first touched); the descriptor (the caller closes it), or -1
// with nothing made.
int MakeSealedMemoryFile(const char* name, uint64_t length, void** view);

// Whether the memory file `descriptor` is sealed against shrinking and holds `length` bytes or
// more: what the kernel checks before it maps a program's file.
bool IsSealedMemoryFileOf(int descriptor, uint64_t length);

}  // namespace platform
