#include "task_memory.h"

#include <cstdlib>

extern "C" LPVOID CoTaskMemAlloc(SIZE_T cb) { return std::malloc(cb == 0 ? 1 : cb); }

extern "C" LPVOID CoTaskMemRealloc(LPVOID pv, SIZE_T cb) { return std::realloc(pv, cb == 0 ? 1 : cb); }

extern "C" void CoTaskMemFree(LPVOID pv) { std::free(pv); }
