// FILETIME (100 ns units since 1601-01-01) and SYSTEMTIME conversions, UTC and local.
//
// Local time is the process's time zone (TZ, applied with tzset). The bias used for an instant is
// the one in force at that instant, so a winter date converts with the standard bias and a summer
// date with the daylight bias, whatever the date today. A local time that occurs twice (the hour
// repeated when clocks go back) converts as the earlier of the two (daylight time); a local time
// inside the hour skipped when clocks go forward converts with the bias in force before the change.
#pragma once

#include "windows_types.h"

extern "C" {
// FALSE when the time is above 0x7FFFFFFFFFFFFFFF. Fills wDayOfWeek (0 = Sunday).
BOOL WINAPI FileTimeToSystemTime(const FILETIME* fileTime, LPSYSTEMTIME systemTime);
// FALSE when a field is out of range: year 1601-30827, month 1-12, day within the month, hour
// 0-23, minute and second 0-59, milliseconds 0-999. wDayOfWeek is ignored.
BOOL WINAPI SystemTimeToFileTime(const SYSTEMTIME* systemTime, LPFILETIME fileTime);
BOOL WINAPI FileTimeToLocalFileTime(const FILETIME* fileTime, LPFILETIME localFileTime);
BOOL WINAPI LocalFileTimeToFileTime(const FILETIME* localFileTime, LPFILETIME fileTime);
}
