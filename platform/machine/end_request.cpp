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

namespace platform::machine {
namespace {

std::atomic<bool> requested{false};
// The request as a readable pipe: the handler writes one byte and nobody reads it.
int pipeRead = -1;
int pipeWrite = -1;

void OnEndSignal(int) {
  int saved = errno;
  if (!requested.exchange(true)) {
    char byte = 1;
    [[maybe_unused]] ssize_t n = ::write(pipeWrite, &byte, 1);
  }
  errno = saved;
}

void CreatePipe() {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0)
    throw std::runtime_error(std::string("end request: pipe: ") + std::strerror(errno));
  pipeRead = fds[0];
  pipeWrite = fds[1];
}

}  // namespace

void InstallEndRequestHandler() {
  static std::once_flag once;
  std::call_once(once, [] {
    CreatePipe();
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = OnEndSignal;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
  });
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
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
