#include "task_memory.h"

#include <cstdlib>

extern "C" LPVOID WINAPI CoTaskMemAlloc(SIZE_T cb) { return std::malloc(cb == 0 ? 1 : cb); }

extern "C" LPVOID WINAPI CoTaskMemRealloc(LPVOID pv, SIZE_T cb) { return std::realloc(pv, cb == 0 ? 1 : cb); }

extern "C" void WINAPI CoTaskMemFree(LPVOID pv) { std::free(pv); }
