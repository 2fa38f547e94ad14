// Threads a library starts. A library thread may outlive every object of the library (an object
// released on its own thread stops without joining it, and the thread then still returns through
// the library's code), so the library must not be unloaded before its threads have ended: the
// library's unload waits for them (KqWaitForLibraryThreads).
#pragma once

#include <windows.h>

// CreateThread for a library's own thread: the same start routine, argument, result and thread
// id; the thread is remembered until it has ended and been waited for. Null, with the last error
// set, when the thread cannot be started.
HANDLE KqCreateThread(LPTHREAD_START_ROUTINE start, LPVOID argument, LPDWORD threadId);

// Waits until every thread KqCreateThread started has ended (the calling thread excepted). The
// library's unload calls it before it takes down what those threads may still use.
void KqWaitForLibraryThreads();
