#include "platform/win32/kernel32/time_services.h"

#include <gtest/gtest.h>

#include "platform/base/platform_clock.h"

namespace {

TEST(TimeServices, RunOnThePlatformClock) {
  platform::PlatformClock::SetTimeScale(1000.0);
  DWORD before = GetTickCount();
  LARGE_INTEGER counterBefore, counterAfter, frequency;
  ASSERT_TRUE(QueryPerformanceCounter(&counterBefore));
  Sleep(2000);  // two platform seconds: two real milliseconds at this scale
  DWORD after = GetTickCount();
  ASSERT_TRUE(QueryPerformanceCounter(&counterAfter));
  ASSERT_TRUE(QueryPerformanceFrequency(&frequency));
  platform::PlatformClock::SetTimeScale(1.0);
  EXPECT_GE(after - before, 2000u);
  EXPECT_GE(counterAfter.QuadPart - counterBefore.QuadPart, 2 * frequency.QuadPart);
  EXPECT_EQ(timeGetTime() / 1000, GetTickCount() / 1000);
}

TEST(TimeServices, SystemTimeIsAValidCalendarTime) {
  SYSTEMTIME utc, local;
  GetSystemTime(&utc);
  GetLocalTime(&local);
  EXPECT_GE(utc.wYear, 2024);
  EXPECT_LE(utc.wMonth, 12);
  EXPECT_LE(utc.wDayOfWeek, 6);
  EXPECT_GE(local.wYear, 2024);
}

}  // namespace
