// The kinds of system call that bench/system_call_rounds times, each many times in a row: the same
// code runs in a program process (tdcalls.exe, every call a request to the kernel's process) and
// in the kernel's own process (every call direct).
#pragma once

#include <chrono>
#include <cstdio>
#include <string>

#include "platform/win32/kernel32/synchronization.h"
#include "platform/win32/kernel32/threads.h"
#include "platform/win32/kernel32/time_services.h"

namespace system_call_kinds {

constexpr int kRounds = 20000;

template <typename Call>
double MeanMicroseconds(Call call) {
  const auto began = std::chrono::steady_clock::now();
  for (int i = 0; i < kRounds; ++i) call();
  return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - began).count() / kRounds;
}

struct PingPong {
  HANDLE ping = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  HANDLE pong = CreateEventW(nullptr, FALSE, FALSE, nullptr);
};

inline DWORD WINAPI Ponger(LPVOID parameter) {
  auto* pair = static_cast<PingPong*>(parameter);
  for (int i = 0; i < kRounds; ++i) {
    WaitForSingleObject(pair->ping, INFINITE);
    SetEvent(pair->pong);
  }
  return 0;
}

// One line a kind: its name and the mean time of one call in µs.
inline std::string TimeAll() {
  std::string figures;
  auto add = [&](const char* kind, double microseconds) {
    char line[96];
    std::snprintf(line, sizeof line, "%s %.2f\n", kind, microseconds);
    figures += line;
  };
  HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  add("reset", MeanMicroseconds([&] { ResetEvent(event); }));
  add("set", MeanMicroseconds([&] { SetEvent(event); }));
  add("wait-signalled", MeanMicroseconds([&] { WaitForSingleObject(event, 0); }));
  add("create-close", MeanMicroseconds([&] { CloseHandle(CreateEventW(nullptr, FALSE, FALSE, nullptr)); }));
  CloseHandle(event);
  // A set that wakes another thread's wait, and its answer back the same way.
  PingPong pair;
  HANDLE thread = CreateThread(nullptr, 0, Ponger, &pair, 0, nullptr);
  add("ping-pong", MeanMicroseconds([&] {
        SetEvent(pair.ping);
        WaitForSingleObject(pair.pong, INFINITE);
      }));
  WaitForSingleObject(thread, INFINITE);
  CloseHandle(thread);
  CloseHandle(pair.ping);
  CloseHandle(pair.pong);
  return figures;
}

}  // namespace system_call_kinds
