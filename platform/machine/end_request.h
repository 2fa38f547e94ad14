// Asking a computer process to end: SIGTERM or SIGINT (the two-computer harness sends SIGTERM, a
// person at a terminal presses Ctrl+C). Once the handler is installed, either signal only marks
// the request; the process then shuts its computer down in its own time (drivers unloaded with
// their leak checks, the hive written) and exits with its result. Whoever asked kills the process
// when it has not ended by their deadline.
#pragma once

#include <chrono>

namespace platform::machine {

// Installs the handler for SIGTERM and SIGINT and unblocks both for the calling thread (the
// harness starts its computers with them blocked, so a request that arrives early waits here).
void InstallEndRequestHandler();

bool EndRequested();
// Waits at most `timeout` (wall time) for the request; answers whether it came.
bool WaitForEndRequest(std::chrono::milliseconds timeout);
// A descriptor that becomes readable (and stays so) once the request came, for a poll loop;
// -1 before InstallEndRequestHandler.
int EndRequestFd();

}  // namespace platform::machine
