#include "file_time_control.h"

#include <ctime>

#include "platform_clock.h"

namespace {

using platform::FileTimeToUInt64;
using platform::k100nsPerMillisecond;
using platform::k100nsPerSecond;
using platform::UInt64ToFileTime;

constexpr ULONGLONG kMaxFileTime = 0x7FFFFFFFFFFFFFFFull;
constexpr ULONGLONG k100nsPerDay = 86400 * k100nsPerSecond;
constexpr int64_t kDaysFrom1601To1970 = 134774;
constexpr WORD kMonday = 1;  // 1601-01-01 was a Monday

bool IsLeapYear(int64_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int DaysInMonth(int64_t year, int month) {
  static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

// Days since 1970-01-01 of a proleptic Gregorian date, and back (Howard Hinnant's algorithms).
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

void CivilFromDays(int64_t z, int64_t& y, unsigned& m, unsigned& d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  y = static_cast<int64_t>(yoe) + era * 400 + (m <= 2);
}

bool ValidSystemTime(const SYSTEMTIME& st) {
  return st.wYear >= 1601 && st.wYear <= 30827 && st.wMonth >= 1 && st.wMonth <= 12 &&
         st.wDay >= 1 && st.wDay <= DaysInMonth(st.wYear, st.wMonth) && st.wHour < 24 &&
         st.wMinute < 60 && st.wSecond < 60 && st.wMilliseconds < 1000;
}

int64_t FloorDivide(int64_t a, int64_t b) { return a / b - (a % b != 0 && (a < 0) != (b < 0)); }

// Seconds east of UTC in force at the UTC instant `unixSeconds`, in the process's time zone.
int64_t UtcOffsetAt(int64_t unixSeconds) {
  const time_t t = static_cast<time_t>(unixSeconds);
  struct tm local {};
  if (localtime_r(&t, &local) == nullptr) return 0;
  return local.tm_gmtoff;
}

// Shifts a FILETIME value by whole seconds; false when the result leaves the valid range.
bool Shift(ULONGLONG value, int64_t seconds, ULONGLONG& out) {
  const int64_t delta = seconds * static_cast<int64_t>(k100nsPerSecond);
  if (delta < 0 && static_cast<ULONGLONG>(-delta) > value) return false;
  out = value + static_cast<ULONGLONG>(delta);
  return out <= kMaxFileTime;
}

int64_t UnixSecondsOf(ULONGLONG value) {
  return FloorDivide(static_cast<int64_t>(value) - static_cast<int64_t>(platform::kFileTimeUnixEpoch),
                     static_cast<int64_t>(k100nsPerSecond));
}

}  // namespace

extern "C" {

BOOL WINAPI FileTimeToSystemTime(const FILETIME* fileTime, LPSYSTEMTIME systemTime) {
  if (fileTime == nullptr || systemTime == nullptr) return FALSE;
  const ULONGLONG value = FileTimeToUInt64(*fileTime);
  if (value > kMaxFileTime) return FALSE;
  const int64_t days = static_cast<int64_t>(value / k100nsPerDay);
  const ULONGLONG inDay = value % k100nsPerDay;
  int64_t year;
  unsigned month, day;
  CivilFromDays(days - kDaysFrom1601To1970, year, month, day);
  systemTime->wYear = static_cast<WORD>(year);
  systemTime->wMonth = static_cast<WORD>(month);
  systemTime->wDay = static_cast<WORD>(day);
  systemTime->wDayOfWeek = static_cast<WORD>((kMonday + days) % 7);
  const ULONGLONG seconds = inDay / k100nsPerSecond;
  systemTime->wHour = static_cast<WORD>(seconds / 3600);
  systemTime->wMinute = static_cast<WORD>(seconds / 60 % 60);
  systemTime->wSecond = static_cast<WORD>(seconds % 60);
  systemTime->wMilliseconds = static_cast<WORD>(inDay % k100nsPerSecond / k100nsPerMillisecond);
  return TRUE;
}

BOOL WINAPI SystemTimeToFileTime(const SYSTEMTIME* systemTime, LPFILETIME fileTime) {
  if (systemTime == nullptr || fileTime == nullptr || !ValidSystemTime(*systemTime)) return FALSE;
  const int64_t days =
      DaysFromCivil(systemTime->wYear, systemTime->wMonth, systemTime->wDay) + kDaysFrom1601To1970;
  const ULONGLONG seconds = systemTime->wHour * 3600ull + systemTime->wMinute * 60ull + systemTime->wSecond;
  *fileTime = UInt64ToFileTime(static_cast<ULONGLONG>(days) * k100nsPerDay + seconds * k100nsPerSecond +
                               systemTime->wMilliseconds * k100nsPerMillisecond);
  return TRUE;
}

BOOL WINAPI FileTimeToLocalFileTime(const FILETIME* fileTime, LPFILETIME localFileTime) {
  if (fileTime == nullptr || localFileTime == nullptr) return FALSE;
  const ULONGLONG utc = FileTimeToUInt64(*fileTime);
  if (utc > kMaxFileTime) return FALSE;
  ULONGLONG local;
  if (!Shift(utc, UtcOffsetAt(UnixSecondsOf(utc)), local)) return FALSE;
  *localFileTime = UInt64ToFileTime(local);
  return TRUE;
}

BOOL WINAPI LocalFileTimeToFileTime(const FILETIME* localFileTime, LPFILETIME fileTime) {
  if (localFileTime == nullptr || fileTime == nullptr) return FALSE;
  const ULONGLONG local = FileTimeToUInt64(*localFileTime);
  if (local > kMaxFileTime) return FALSE;
  // Looks an hour before the instant the reading roughly names, to find the offset in force
  // before any nearby change, then checks whether the offset after that change fits the reading
  // too. A reading that occurs twice keeps the earlier instant; a skipped reading keeps the offset
  // from before the change.
  const int64_t localSeconds = UnixSecondsOf(local);
  const int64_t before = UtcOffsetAt(localSeconds - UtcOffsetAt(localSeconds) - 3600);
  int64_t offset = UtcOffsetAt(localSeconds - before);
  if (localSeconds - offset + UtcOffsetAt(localSeconds - offset) != localSeconds) offset = before;
  ULONGLONG utc;
  if (!Shift(local, -offset, utc)) return FALSE;
  *fileTime = UInt64ToFileTime(utc);
  return TRUE;
}

}  // extern "C"

namespace platform {

ULONGLONG FileTimeToUInt64(const FILETIME& fileTime) {
  return (static_cast<ULONGLONG>(fileTime.dwHighDateTime) << 32) | fileTime.dwLowDateTime;
}

FILETIME UInt64ToFileTime(ULONGLONG value) {
  return FILETIME{static_cast<DWORD>(value), static_cast<DWORD>(value >> 32)};
}

FILETIME UnixTimeToFileTime(int64_t unixSeconds) {
  return UInt64ToFileTime(static_cast<ULONGLONG>(unixSeconds * static_cast<int64_t>(k100nsPerSecond) +
                                                 static_cast<int64_t>(kFileTimeUnixEpoch)));
}

int64_t FileTimeToUnixTime(const FILETIME& fileTime) { return UnixSecondsOf(FileTimeToUInt64(fileTime)); }

}  // namespace platform
