#include "time_services.h"

#include <thread>

#include "../../base/file_time_control.h"
#include "../../base/platform_clock.h"
#include "last_error.h"
#include "../../base/winerror.h"

using platform::PlatformClock;

extern "C" {

DWORD WINAPI GetTickCount() { return static_cast<DWORD>(PlatformClock::MonotonicMilliseconds()); }

ULONGLONG WINAPI GetTickCount64() { return PlatformClock::MonotonicMilliseconds(); }

DWORD WINAPI timeGetTime() { return GetTickCount(); }

VOID WINAPI Sleep(DWORD milliseconds) {
  if (milliseconds == 0) {
    std::this_thread::yield();
    return;
  }
  if (milliseconds == INFINITE) {
    // Windows never returns from this; neither do we, without spinning.
    for (;;) std::this_thread::sleep_for(std::chrono::hours(24));
  }
  std::this_thread::sleep_for(PlatformClock::RealDuration(milliseconds * platform::k100nsPerMillisecond));
}

VOID WINAPI GetSystemTimeAsFileTime(LPFILETIME fileTime) {
  *fileTime = platform::UInt64ToFileTime(PlatformClock::SystemTime100ns());
}

VOID WINAPI GetSystemTime(LPSYSTEMTIME systemTime) {
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  FileTimeToSystemTime(&now, systemTime);
}

VOID WINAPI GetLocalTime(LPSYSTEMTIME systemTime) {
  FILETIME now, local;
  GetSystemTimeAsFileTime(&now);
  FileTimeToLocalFileTime(&now, &local);
  FileTimeToSystemTime(&local, systemTime);
}

BOOL WINAPI QueryPerformanceCounter(LARGE_INTEGER* count) {
  if (count == nullptr) {
    SetLastError(ERROR_NOACCESS);
    return FALSE;
  }
  count->QuadPart = static_cast<LONGLONG>(PlatformClock::InterruptTime100ns());
  return TRUE;
}

BOOL WINAPI QueryPerformanceFrequency(LARGE_INTEGER* frequency) {
  if (frequency == nullptr) {
    SetLastError(ERROR_NOACCESS);
    return FALSE;
  }
  frequency->QuadPart = static_cast<LONGLONG>(platform::k100nsPerSecond);
  return TRUE;
}

}
