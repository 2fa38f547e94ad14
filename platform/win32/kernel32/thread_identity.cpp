#include "thread_identity.h"

#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// Each id is a question to the host system, and locks, window calls and traces ask for them all
// the time: a thread asks once. A child made by fork asks again.
struct CallerIds {
  DWORD process = 0;
  DWORD thread = 0;
};
thread_local CallerIds callerIds;

const CallerIds& Caller() {
  static const bool forgottenInForkedChild = [] {
    pthread_atfork(nullptr, nullptr, [] { callerIds = CallerIds{}; });
    return true;
  }();
  (void)forgottenInForkedChild;
  if (callerIds.thread == 0)
    callerIds = CallerIds{static_cast<DWORD>(getpid()), static_cast<DWORD>(syscall(SYS_gettid))};
  return callerIds;
}

}  // namespace

extern "C" {
DWORD WINAPI GetCurrentThreadId() { return Caller().thread; }
DWORD WINAPI GetCurrentProcessId() { return Caller().process; }
}
