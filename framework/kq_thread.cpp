#include "kq_thread.h"

#include <mutex>
#include <vector>

#include <windows.h>

namespace {

struct LibraryThreads {
  std::mutex lock;
  std::vector<HANDLE> running;  // our own handles, closed once the thread is seen ended
};

LibraryThreads& Threads() {
  static LibraryThreads threads;
  return threads;
}

bool HasEnded(HANDLE thread) { return WaitForSingleObject(thread, 0) == WAIT_OBJECT_0; }

// Under the lock: forgets the threads that have ended, so the list stays as long as the threads
// that run.
void ForgetEndedThreads(std::vector<HANDLE>& running) {
  std::erase_if(running, [](HANDLE thread) {
    if (!HasEnded(thread)) return false;
    CloseHandle(thread);
    return true;
  });
}

}  // namespace

HANDLE KqCreateThread(LPTHREAD_START_ROUTINE start, LPVOID argument, LPDWORD threadId) {
  HANDLE thread = CreateThread(nullptr, 0, start, argument, 0, threadId);
  if (thread == nullptr) return nullptr;
  HANDLE remembered = nullptr;
  if (!DuplicateHandle(GetCurrentProcess(), thread, GetCurrentProcess(), &remembered, 0, FALSE,
                       DUPLICATE_SAME_ACCESS)) {
    return thread;  // the thread runs; the unload cannot wait for it
  }
  LibraryThreads& threads = Threads();
  std::lock_guard<std::mutex> hold(threads.lock);
  ForgetEndedThreads(threads.running);
  threads.running.push_back(remembered);
  return thread;
}

void KqWaitForLibraryThreads() {
  std::vector<HANDLE> running;
  {
    LibraryThreads& threads = Threads();
    std::lock_guard<std::mutex> hold(threads.lock);
    running.swap(threads.running);
  }
  const DWORD self = GetCurrentThreadId();
  for (HANDLE thread : running) {
    if (GetThreadId(thread) != self) WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
  }
}
