// Asking a computer process to end: SIGTERM or SIGINT (the two-computer harness sends SIGTERM, a
// person at a terminal presses Ctrl+C). Once the request is set up, either signal only marks
// the request; the process then shuts its computer down in its own time (drivers unloaded with
// their leak checks, the hive written) and exits with its result. Whoever asked kills the process
// when it has not ended by their deadline.
#pragma once

#include <chrono>

namespace platform::machine {

// Sets up the request: SIGTERM and SIGINT stay blocked in the calling thread and in the threads
// it starts afterwards, and a thread of the request's own takes them (the harness starts its
// computers with them blocked, so a request that arrives early waits for it). Call it first, before
// the process starts threads of its own.
void InstallEndRequestHandler();

bool EndRequested();
// Waits at most `timeout` (wall time) for the request; answers whether it came.
bool WaitForEndRequest(std::chrono::milliseconds timeout);
// A descriptor that becomes readable (and stays so) once the request came, for a poll loop;
// -1 before InstallEndRequestHandler.
int EndRequestFd();

}  // namespace platform::machine
