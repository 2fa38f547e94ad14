// The US-English user locale: its values, and dates, times and numbers formatted by it or by the
// caller's pictures, with the sizing rules of the locale functions.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/base/winerror.h"
#include "platform/win32/kernel32/last_error.h"
#include "platform/win32/kernel32/locale_formatting.h"

namespace {

SYSTEMTIME At(WORD year, WORD month, WORD day, WORD hour = 0, WORD minute = 0, WORD second = 0) {
  SYSTEMTIME t{};
  t.wYear = year;
  t.wMonth = month;
  t.wDay = day;
  t.wHour = hour;
  t.wMinute = minute;
  t.wSecond = second;
  t.wDayOfWeek = 3;  // wrong on purpose: the functions work it out from the date
  return t;
}

std::u16string DateText(DWORD flags, const SYSTEMTIME& date, const char16_t* picture) {
  WCHAR buffer[128] = {};
  INT written = GetDateFormatW(LOCALE_USER_DEFAULT, flags, &date, picture, buffer, 128);
  EXPECT_EQ(written, static_cast<INT>(std::u16string(buffer).size()) + 1);
  return buffer;
}

std::u16string TimeText(DWORD flags, const SYSTEMTIME& time, const char16_t* picture) {
  WCHAR buffer[128] = {};
  INT written = GetTimeFormatW(LOCALE_USER_DEFAULT, flags, &time, picture, buffer, 128);
  EXPECT_EQ(written, static_cast<INT>(std::u16string(buffer).size()) + 1);
  return buffer;
}

std::u16string NumberText(const char16_t* value, const NUMBERFMTW* format) {
  WCHAR buffer[128] = {};
  INT written = GetNumberFormatW(0x0409, 0, value, format, buffer, 128);
  EXPECT_EQ(written, static_cast<INT>(std::u16string(buffer).size()) + 1);
  return buffer;
}

TEST(LocaleFormattingTest, TheLocaleIsUsEnglish) {
  EXPECT_EQ(GetUserDefaultLCID(), 0x0409u);
  WCHAR name[LOCALE_NAME_MAX_LENGTH] = {};
  EXPECT_EQ(GetUserDefaultLocaleName(name, LOCALE_NAME_MAX_LENGTH), 6);
  EXPECT_EQ(std::u16string(name), u"en-US");
  struct Case {
    LCTYPE type;
    const char16_t* value;
  } cases[] = {
      {LOCALE_SDECIMAL, u"."},           {LOCALE_STHOUSAND, u","},
      {LOCALE_SGROUPING, u"3;0"},        {LOCALE_SSHORTDATE, u"M/d/yyyy"},
      {LOCALE_SLONGDATE, u"dddd, MMMM d, yyyy"}, {LOCALE_STIMEFORMAT, u"h:mm:ss tt"},
      {LOCALE_S1159, u"AM"},             {LOCALE_S2359, u"PM"},
      {LOCALE_SNAME, u"en-US"},          {LOCALE_SDAYNAME1, u"Monday"},
      {LOCALE_SDAYNAME1 + 6, u"Sunday"}, {LOCALE_SABBREVMONTHNAME1 + 11, u"Dec"},
      {LOCALE_SCURRENCY | LOCALE_NOUSEROVERRIDE, u"$"},
  };
  for (const Case& c : cases) {
    WCHAR buffer[64] = {};
    EXPECT_EQ(GetLocaleInfoW(LOCALE_USER_DEFAULT, c.type, buffer, 64), static_cast<INT>(std::u16string(c.value).size()) + 1);
    EXPECT_EQ(std::u16string(buffer), c.value) << c.type;
  }
  DWORD number = 0;
  EXPECT_EQ(GetLocaleInfoW(0x0409, LOCALE_IDIGITS | LOCALE_RETURN_NUMBER, reinterpret_cast<LPWSTR>(&number), 2), 2);
  EXPECT_EQ(number, 2u);
  EXPECT_EQ(GetLocaleInfoW(0x0409, LOCALE_ILANGUAGE | LOCALE_RETURN_NUMBER, reinterpret_cast<LPWSTR>(&number), 2), 2);
  EXPECT_EQ(number, 0x0409u);
  WCHAR buffer[8];
  EXPECT_EQ(GetLocaleInfoW(0x0409, 0x7777, buffer, 8), 0);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_FLAGS);
  EXPECT_EQ(GetLocaleInfoW(0x0407, LOCALE_SDECIMAL, buffer, 8), 0);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST(LocaleFormattingTest, DatesByTheLocalesPicturesAndTheCallers) {
  const SYSTEMTIME date = At(2024, 3, 5);  // a Tuesday
  struct Case {
    DWORD flags;
    const char16_t* picture;
    const char16_t* text;
  } cases[] = {
      {DATE_SHORTDATE, nullptr, u"3/5/2024"},
      {0, nullptr, u"3/5/2024"},
      {DATE_LONGDATE, nullptr, u"Tuesday, March 5, 2024"},
      {DATE_YEARMONTH, nullptr, u"March 2024"},
      {0, u"dd MMM yy", u"05 Mar 24"},
      {0, u"ddd',' MMM dd yy", u"Tue, Mar 05 24"},
      {0, u"'Today is' dddd", u"Today is Tuesday"},
      {0, u"'abc''bar' d", u"abc'bar 5"},
      {0, u"''d''", u"'5'"},
      {0, u"y yyyy gg", u"4 2024 A.D."},
      {0, u"MM/dd/yyyy HH:mm", u"03/05/2024 HH:mm"},  // time letters are text here
  };
  for (const Case& c : cases) EXPECT_EQ(DateText(c.flags, date, c.picture), c.text);
  EXPECT_EQ(DateText(DATE_LONGDATE, At(2000, 2, 29), nullptr), u"Tuesday, February 29, 2000");
  EXPECT_EQ(DateText(0, At(1601, 1, 1), u"dddd"), u"Monday");
}

TEST(LocaleFormattingTest, TimesWithTheMarkerAndTheFlagsThatLeaveFieldsOut) {
  const SYSTEMTIME afternoon = At(2024, 3, 5, 15, 4, 5);
  struct Case {
    DWORD flags;
    SYSTEMTIME time;
    const char16_t* picture;
    const char16_t* text;
  } cases[] = {
      {0, afternoon, nullptr, u"3:04:05 PM"},
      {0, At(2024, 1, 1, 0, 7, 9), nullptr, u"12:07:09 AM"},
      {0, At(2024, 1, 1, 12, 0, 0), nullptr, u"12:00:00 PM"},
      {TIME_NOSECONDS, afternoon, nullptr, u"3:04 PM"},
      {TIME_NOMINUTESORSECONDS, afternoon, nullptr, u"3 PM"},
      {TIME_NOTIMEMARKER, afternoon, nullptr, u"3:04:05"},
      {TIME_FORCE24HOURFORMAT | TIME_NOTIMEMARKER, afternoon, nullptr, u"15:04:05"},
      {TIME_FORCE24HOURFORMAT, afternoon, u"hh:mm", u"15:04"},
      {TIME_NOTIMEMARKER, afternoon, u"tt h:mm", u"3:04"},
      {0, afternoon, u"hh:mm t", u"03:04 P"},
      {0, At(2024, 1, 1, 9, 30, 0), u"HH'h'mm", u"09h30"},
      {TIME_NOSECONDS, afternoon, u"h 'o''clock' m:ss", u"3 o'clock 4"},
  };
  for (const Case& c : cases) EXPECT_EQ(TimeText(c.flags, c.time, c.picture), c.text) << c.flags;
}

TEST(LocaleFormattingTest, NumbersGroupedAndRoundedByTheLocaleOrAFormat) {
  struct Case {
    const char16_t* value;
    const char16_t* text;
  } byLocale[] = {
      {u"1234567.891", u"1,234,567.89"}, {u"-1234.5", u"-1,234.50"}, {u"0.5", u"0.50"},
      {u".5", u"0.50"},                  {u"999.995", u"1,000.00"}, {u"123", u"123.00"},
      {u"00042", u"42.00"},              {u"-999999.999", u"-1,000,000.00"},
  };
  for (const Case& c : byLocale) EXPECT_EQ(NumberText(c.value, nullptr), c.text) << std::string(c.value, c.value + 3);

  WCHAR comma[] = u",";
  WCHAR dot[] = u".";
  WCHAR space[] = u" ";
  NUMBERFMTW indian{0, 1, 32, comma, dot, 0};
  EXPECT_EQ(NumberText(u"-12345678", &indian), u"(1.23.45.678)");
  NUMBERFMTW oneGroup{0, 1, 30, comma, dot, 1};
  EXPECT_EQ(NumberText(u"12345678", &oneGroup), u"12345.678");
  NUMBERFMTW bare{1, 0, 0, dot, space, 3};
  EXPECT_EQ(NumberText(u"0.25", &bare), u".3");
  EXPECT_EQ(NumberText(u"-1234.25", &bare), u"1234.3-");
  NUMBERFMTW thousands{3, 1, 3, dot, space, 4};
  EXPECT_EQ(NumberText(u"-1234567", &thousands), u"1 234 567.000 -");

  WCHAR buffer[32];
  for (const char16_t* bad : {u"12a", u"1.2.3", u"-", u"", u"+5"}) {
    EXPECT_EQ(GetNumberFormatW(0x0409, 0, bad, nullptr, buffer, 32), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  }
  EXPECT_EQ(GetNumberFormatW(0x0409, LOCALE_NOUSEROVERRIDE, u"1", &bare, buffer, 32), 0);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_FLAGS);
}

// A size of 0 asks how many units it takes; a buffer one short fails and one exact succeeds.
TEST(LocaleFormattingTest, BuffersAreSizedByTheWindowsRules) {
  const SYSTEMTIME date = At(2024, 3, 5, 15, 4, 5);
  WCHAR buffer[16];
  std::memset(buffer, 0x55, sizeof buffer);
  EXPECT_EQ(GetDateFormatW(LOCALE_USER_DEFAULT, DATE_SHORTDATE, &date, nullptr, nullptr, 0), 9);
  EXPECT_EQ(GetDateFormatW(LOCALE_USER_DEFAULT, DATE_SHORTDATE, &date, nullptr, buffer, 8), 0);
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(GetDateFormatW(LOCALE_USER_DEFAULT, DATE_SHORTDATE, &date, nullptr, buffer, 9), 9);
  EXPECT_EQ(std::u16string(buffer), u"3/5/2024");
  EXPECT_EQ(GetTimeFormatW(LOCALE_USER_DEFAULT, 0, &date, nullptr, nullptr, 0), 11);
  EXPECT_EQ(GetTimeFormatW(LOCALE_USER_DEFAULT, 0, &date, nullptr, buffer, 10), 0);
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(GetNumberFormatW(LOCALE_USER_DEFAULT, 0, u"1234567.891", nullptr, nullptr, 0), 13);
  EXPECT_EQ(GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SNAME, nullptr, 0), 6);
  EXPECT_EQ(GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SNAME, buffer, 5), 0);
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SNAME, nullptr, 6), 0);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST(LocaleFormattingTest, ImpossibleDatesTimesAndFlagsAreRefused) {
  WCHAR buffer[64];
  struct DateCase {
    DWORD flags;
    SYSTEMTIME date;
    const char16_t* picture;
    DWORD error;
  } dates[] = {
      {0, At(2023, 2, 29), nullptr, ERROR_INVALID_PARAMETER},
      {0, At(2024, 13, 1), nullptr, ERROR_INVALID_PARAMETER},
      {0, At(1600, 12, 31), nullptr, ERROR_INVALID_PARAMETER},
      {DATE_SHORTDATE | DATE_LONGDATE, At(2024, 1, 1), nullptr, ERROR_INVALID_FLAGS},
      {DATE_SHORTDATE, At(2024, 1, 1), u"d", ERROR_INVALID_FLAGS},
      {0x100, At(2024, 1, 1), nullptr, ERROR_INVALID_FLAGS},
  };
  for (const DateCase& c : dates) {
    EXPECT_EQ(GetDateFormatW(LOCALE_USER_DEFAULT, c.flags, &c.date, c.picture, buffer, 64), 0);
    EXPECT_EQ(GetLastError(), c.error);
  }
  SYSTEMTIME late = At(2024, 1, 1, 24, 0, 0);
  EXPECT_EQ(GetTimeFormatW(LOCALE_USER_DEFAULT, 0, &late, nullptr, buffer, 64), 0);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(GetDateFormatW(0x0407, 0, nullptr, nullptr, buffer, 64), 0);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  // Today, from the clock, formats at all.
  EXPECT_GT(GetDateFormatW(LOCALE_USER_DEFAULT, DATE_LONGDATE, nullptr, nullptr, buffer, 64), 0);
}

}  // namespace
