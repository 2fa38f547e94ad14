#include "end_request.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

namespace platform::machine {
namespace {

std::atomic<bool> requested{false};
// The request as a readable pipe: its first signal writes one byte and nobody reads it.
int pipeRead = -1;
int pipeWrite = -1;

void MarkRequested() {
  if (!requested.exchange(true)) {
    char byte = 1;
    [[maybe_unused]] ssize_t n = ::write(pipeWrite, &byte, 1);
  }
}

// For a thread that has the signals unblocked all the same (one started before the request was
// set up by a process that did not start with them blocked).
void OnEndSignal(int) {
  int saved = errno;
  MarkRequested();
  errno = saved;
}

void CreatePipe() {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0)
    throw std::runtime_error(std::string("end request: pipe: ") + std::strerror(errno));
  pipeRead = fds[0];
  pipeWrite = fds[1];
}

sigset_t EndSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  return set;
}

// Takes the end signals as they come, on a thread of its own.
void WaitForEndSignals() {
  const sigset_t set = EndSignals();
  for (;;) {
    int signal = 0;
    if (sigwait(&set, &signal) == 0) MarkRequested();
  }
}

}  // namespace

void InstallEndRequestHandler() {
  static std::once_flag once;
  std::call_once(once, [] {
    const sigset_t set = EndSignals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    CreatePipe();
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = OnEndSignal;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    // The signals stay blocked in this thread and in every thread it starts from now on (the
    // computer's), and one thread takes them with sigwait: no handler interrupts the computer's
    // threads. Under the user-mode emulator that runs 32-bit programs on a 64-bit kernel, a
    // thread returning from a signal handler reloads its thread-local storage from a segment
    // table that all threads share, and goes on with another thread's (its thread id, its IRQL,
    // errno), or with that of a thread that has ended.
    std::thread(WaitForEndSignals).detach();
  });
}

bool EndRequested() { return requested.load(); }

bool WaitForEndRequest(std::chrono::milliseconds timeout) {
  if (requested.load() || pipeRead < 0) return requested.load();
  auto end = std::chrono::steady_clock::now() + timeout;
  while (!requested.load()) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd p{pipeRead, POLLIN, 0};
    ::poll(&p, 1, static_cast<int>(left.count()));
  }
  return requested.load();
}

int EndRequestFd() { return pipeRead; }

}  // namespace platform::machine
