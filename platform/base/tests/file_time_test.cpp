#include "platform/base/file_time_control.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "platform/base/platform_clock.h"

namespace {

using platform::FileTimeToUInt64;
using platform::UInt64ToFileTime;

// Central European time: UTC+1, UTC+2 from the last Sunday of March 02:00 to the last Sunday of
// October 03:00. In 2026 those are March 29 and October 25.
class FileTimeTest : public testing::Test {
 protected:
  void SetUp() override {
    const char* old = std::getenv("TZ");
    hadTz_ = old != nullptr;
    if (hadTz_) oldTz_ = old;
    setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
    tzset();
  }
  void TearDown() override {
    if (hadTz_) {
      setenv("TZ", oldTz_.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }

 private:
  bool hadTz_ = false;
  std::string oldTz_;
};

SYSTEMTIME Time(WORD year, WORD month, WORD day, WORD hour, WORD minute, WORD second = 0,
                WORD ms = 0) {
  return SYSTEMTIME{year, month, 0, day, hour, minute, second, ms};
}

FILETIME ToFileTime(const SYSTEMTIME& st) {
  FILETIME ft{};
  EXPECT_TRUE(SystemTimeToFileTime(&st, &ft));
  return ft;
}

SYSTEMTIME ToSystemTime(const FILETIME& ft) {
  SYSTEMTIME st{};
  EXPECT_TRUE(FileTimeToSystemTime(&ft, &st));
  return st;
}

void ExpectSame(const SYSTEMTIME& got, const SYSTEMTIME& expected) {
  EXPECT_EQ(got.wYear, expected.wYear);
  EXPECT_EQ(got.wMonth, expected.wMonth);
  EXPECT_EQ(got.wDay, expected.wDay);
  EXPECT_EQ(got.wHour, expected.wHour);
  EXPECT_EQ(got.wMinute, expected.wMinute);
  EXPECT_EQ(got.wSecond, expected.wSecond);
  EXPECT_EQ(got.wMilliseconds, expected.wMilliseconds);
}

void ExpectLocalReading(const SYSTEMTIME& localReading, const SYSTEMTIME& expectedUtc) {
  const FILETIME local = ToFileTime(localReading);
  FILETIME utc{};
  ASSERT_TRUE(LocalFileTimeToFileTime(&local, &utc));
  ExpectSame(ToSystemTime(utc), expectedUtc);
}

TEST_F(FileTimeTest, SystemTimeRoundTripsWithDayOfWeek) {
  struct Case {
    SYSTEMTIME time;
    WORD dayOfWeek;
    ULONGLONG value;  // 0 where only the round trip is checked
  };
  const Case cases[] = {
      {Time(1601, 1, 1, 0, 0), 1, 0},
      {Time(1970, 1, 1, 0, 0), 4, platform::kFileTimeUnixEpoch},
      {Time(2000, 2, 29, 23, 59, 59, 999), 2, 0},
      {Time(2026, 1, 15, 12, 0), 4, 0},
      {Time(2026, 7, 4, 12, 0), 6, 0},
      {Time(2100, 3, 1, 0, 0), 1, 0},
      {Time(30827, 12, 31, 23, 59, 59, 999), 5, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.time.wYear);
    const FILETIME ft = ToFileTime(c.time);
    if (c.value != 0 || c.time.wYear == 1601) { EXPECT_EQ(FileTimeToUInt64(ft), c.value); }
    const SYSTEMTIME back = ToSystemTime(ft);
    ExpectSame(back, c.time);
    EXPECT_EQ(back.wDayOfWeek, c.dayOfWeek);
  }
}

TEST_F(FileTimeTest, LargestFileTimeConvertsAndAboveItIsRefused) {
  ExpectSame(ToSystemTime(UInt64ToFileTime(0x7FFFFFFFFFFFFFFFull)), Time(30828, 9, 14, 2, 48, 5, 477));
  const FILETIME tooLarge = UInt64ToFileTime(0x8000000000000000ull);
  SYSTEMTIME st{};
  FILETIME local{};
  EXPECT_FALSE(FileTimeToSystemTime(&tooLarge, &st));
  EXPECT_FALSE(FileTimeToLocalFileTime(&tooLarge, &local));
  EXPECT_FALSE(LocalFileTimeToFileTime(&tooLarge, &local));
}

TEST_F(FileTimeTest, InvalidFieldsAreRefused) {
  const SYSTEMTIME cases[] = {
      Time(1600, 12, 31, 0, 0), Time(30828, 1, 1, 0, 0), Time(2026, 0, 1, 0, 0),
      Time(2026, 13, 1, 0, 0),  Time(2026, 1, 0, 0, 0),  Time(2026, 4, 31, 0, 0),
      Time(2026, 2, 29, 0, 0),  Time(2100, 2, 29, 0, 0), Time(2026, 1, 1, 24, 0),
      Time(2026, 1, 1, 0, 60),  Time(2026, 1, 1, 0, 0, 60), Time(2026, 1, 1, 0, 0, 0, 1000),
  };
  for (const SYSTEMTIME& st : cases) {
    FILETIME ft{};
    EXPECT_FALSE(SystemTimeToFileTime(&st, &ft)) << st.wYear << "-" << st.wMonth << "-" << st.wDay;
  }
  SYSTEMTIME leap = Time(2024, 2, 29, 0, 0);
  FILETIME ft{};
  EXPECT_TRUE(SystemTimeToFileTime(&leap, &ft));
}

TEST_F(FileTimeTest, LocalTimeUsesTheBiasInForceAtThatInstant) {
  struct Case {
    SYSTEMTIME utc, local;
  };
  const Case cases[] = {
      {Time(2026, 1, 15, 12, 0), Time(2026, 1, 15, 13, 0)},
      {Time(2026, 7, 4, 12, 0), Time(2026, 7, 4, 14, 0)},
      {Time(2026, 12, 31, 23, 30), Time(2027, 1, 1, 0, 30)},
      {Time(2026, 3, 29, 0, 59, 59), Time(2026, 3, 29, 1, 59, 59)},  // last standard second
      {Time(2026, 3, 29, 1, 0), Time(2026, 3, 29, 3, 0)},            // first daylight second
      {Time(2026, 10, 25, 0, 59, 59), Time(2026, 10, 25, 2, 59, 59)},
      {Time(2026, 10, 25, 1, 0), Time(2026, 10, 25, 2, 0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.utc.wMonth) + "/" + std::to_string(c.utc.wDay) + " " +
                 std::to_string(c.utc.wHour));
    const FILETIME utc = ToFileTime(c.utc);
    FILETIME local{};
    ASSERT_TRUE(FileTimeToLocalFileTime(&utc, &local));
    ExpectSame(ToSystemTime(local), c.local);
  }
  // Readings that exist once convert back to the same instant.
  for (const Case& c : {cases[0], cases[1], cases[2], cases[3], cases[4]}) ExpectLocalReading(c.local, c.utc);
}

TEST_F(FileTimeTest, RepeatedAndSkippedLocalReadings) {
  struct Case {
    SYSTEMTIME local, utc;
  };
  const Case cases[] = {
      {Time(2026, 10, 25, 2, 30), Time(2026, 10, 25, 0, 30)},  // occurs twice: the earlier
      {Time(2026, 3, 29, 2, 30), Time(2026, 3, 29, 1, 30)},    // skipped: bias before the change
      {Time(2026, 10, 25, 3, 0), Time(2026, 10, 25, 2, 0)},
  };
  for (const Case& c : cases) ExpectLocalReading(c.local, c.utc);
}

TEST_F(FileTimeTest, UnixTime) {
  struct Case {
    int64_t unix;
    ULONGLONG fileTime;
  };
  const Case cases[] = {
      {0, platform::kFileTimeUnixEpoch},
      {1, platform::kFileTimeUnixEpoch + 10000000},
      {-1, platform::kFileTimeUnixEpoch - 10000000},
      {-11644473600, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FileTimeToUInt64(platform::UnixTimeToFileTime(c.unix)), c.fileTime);
    EXPECT_EQ(platform::FileTimeToUnixTime(UInt64ToFileTime(c.fileTime)), c.unix);
  }
  // A fraction of a second before 1970 belongs to the second before.
  EXPECT_EQ(platform::FileTimeToUnixTime(UInt64ToFileTime(platform::kFileTimeUnixEpoch - 1)), -1);
  EXPECT_EQ(platform::FileTimeToUnixTime(UInt64ToFileTime(platform::kFileTimeUnixEpoch + 9999999)), 0);
}

}  // namespace
