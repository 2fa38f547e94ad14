// The computer's user locale, US English (en-US, 0x0409), and the formatting of dates, times and
// numbers by it: GetLocaleInfoW for the values these use, GetDateFormatW and GetTimeFormatW with
// the locale's pictures or the caller's, GetNumberFormatW with the locale's or a NUMBERFMTW.
// Every locale a caller names is formatted as this one; a locale id of another language fails
// with ERROR_INVALID_PARAMETER.
//
// Pictures: d dd ddd dddd (day, with 0, abbreviated name, name), M MM MMM MMMM, y yy yyyy, g gg
// (era, "A.D."); h hh H HH m mm s ss t tt. Text in single quotes is taken as it is ('' is a
// quote); other characters as they are.
//
// Buffers as everywhere in Windows: a size of 0 returns the units needed (the NUL included) and
// writes nothing; a buffer too small fails with ERROR_INSUFFICIENT_BUFFER.
#pragma once

#include "../../base/windows_types.h"
#include "text_comparison.h"  // LCID and the locale ids that CompareStringW takes too

typedef DWORD LCTYPE;
typedef WORD LANGID;

#define LOCALE_NEUTRAL 0x0000
#define LOCALE_CUSTOM_DEFAULT 0x0C00
#define LOCALE_NAME_MAX_LENGTH 85

#define LOCALE_NOUSEROVERRIDE 0x80000000u
#define LOCALE_USE_CP_ACP 0x40000000u
#define LOCALE_RETURN_NUMBER 0x20000000u

#define LOCALE_ILANGUAGE 0x0001
#define LOCALE_SLANGUAGE 0x0002
#define LOCALE_SABBREVLANGNAME 0x0003
#define LOCALE_SNATIVELANGNAME 0x0004
#define LOCALE_ICOUNTRY 0x0005
#define LOCALE_SCOUNTRY 0x0006
#define LOCALE_SABBREVCTRYNAME 0x0007
#define LOCALE_SNATIVECTRYNAME 0x0008
#define LOCALE_IDEFAULTLANGUAGE 0x0009
#define LOCALE_IDEFAULTCOUNTRY 0x000A
#define LOCALE_IDEFAULTCODEPAGE 0x000B
#define LOCALE_SLIST 0x000C
#define LOCALE_IMEASURE 0x000D
#define LOCALE_SDECIMAL 0x000E
#define LOCALE_STHOUSAND 0x000F
#define LOCALE_SGROUPING 0x0010
#define LOCALE_IDIGITS 0x0011
#define LOCALE_ILZERO 0x0012
#define LOCALE_SNATIVEDIGITS 0x0013
#define LOCALE_SCURRENCY 0x0014
#define LOCALE_SINTLSYMBOL 0x0015
#define LOCALE_SMONDECIMALSEP 0x0016
#define LOCALE_SMONTHOUSANDSEP 0x0017
#define LOCALE_SMONGROUPING 0x0018
#define LOCALE_ICURRDIGITS 0x0019
#define LOCALE_ICURRENCY 0x001B
#define LOCALE_INEGCURR 0x001C
#define LOCALE_SDATE 0x001D
#define LOCALE_STIME 0x001E
#define LOCALE_SSHORTDATE 0x001F
#define LOCALE_SLONGDATE 0x0020
#define LOCALE_IDATE 0x0021
#define LOCALE_ILDATE 0x0022
#define LOCALE_ITIME 0x0023
#define LOCALE_ICENTURY 0x0024
#define LOCALE_ITLZERO 0x0025
#define LOCALE_IDAYLZERO 0x0026
#define LOCALE_IMONLZERO 0x0027
#define LOCALE_S1159 0x0028
#define LOCALE_S2359 0x0029
#define LOCALE_SDAYNAME1 0x002A      // Monday; to LOCALE_SDAYNAME7 (Sunday), 0x0030
#define LOCALE_SABBREVDAYNAME1 0x0031  // to 0x0037
#define LOCALE_SMONTHNAME1 0x0038    // January; to LOCALE_SMONTHNAME12, 0x0043
#define LOCALE_SABBREVMONTHNAME1 0x0044  // to 0x004F
#define LOCALE_SPOSITIVESIGN 0x0050
#define LOCALE_SNEGATIVESIGN 0x0051
#define LOCALE_SISO639LANGNAME 0x0059
#define LOCALE_SISO3166CTRYNAME 0x005A
#define LOCALE_SNAME 0x005C
#define LOCALE_SSHORTTIME 0x0079
#define LOCALE_SENGLANGUAGE 0x1001
#define LOCALE_SENGCOUNTRY 0x1002
#define LOCALE_STIMEFORMAT 0x1003
#define LOCALE_IDEFAULTANSICODEPAGE 0x1004
#define LOCALE_ITIMEMARKPOSN 0x1005
#define LOCALE_SYEARMONTH 0x1006
#define LOCALE_ICALENDARTYPE 0x1009
#define LOCALE_IFIRSTDAYOFWEEK 0x100C
#define LOCALE_IFIRSTWEEKOFYEAR 0x100D
#define LOCALE_INEGNUMBER 0x1010

#define DATE_SHORTDATE 0x00000001
#define DATE_LONGDATE 0x00000002
#define DATE_USE_ALT_CALENDAR 0x00000004
#define DATE_YEARMONTH 0x00000008
#define DATE_LTRREADING 0x00000010
#define DATE_RTLREADING 0x00000020

#define TIME_NOMINUTESORSECONDS 0x00000001
#define TIME_NOSECONDS 0x00000002
#define TIME_NOTIMEMARKER 0x00000004
#define TIME_FORCE24HOURFORMAT 0x00000008

typedef struct _numberfmtW {
  UINT NumDigits;
  UINT LeadingZero;
  UINT Grouping;  // 0, 3 (thousands) or 32 ("3;2;0": Indian grouping)
  LPWSTR lpDecimalSep;
  LPWSTR lpThousandSep;
  UINT NegativeOrder;  // 0 "(1.1)", 1 "-1.1", 2 "- 1.1", 3 "1.1-", 4 "1.1 -"
} NUMBERFMTW, *LPNUMBERFMTW;

extern "C" {
LCID WINAPI GetUserDefaultLCID();
LCID WINAPI GetSystemDefaultLCID();
LANGID WINAPI GetUserDefaultLangID();
LANGID WINAPI GetUserDefaultUILanguage();
LCID WINAPI GetThreadLocale();
// The name ("en-US") with its NUL; the units written, 0 when `cchLocaleName` is too small.
INT WINAPI GetUserDefaultLocaleName(LPWSTR lpLocaleName, INT cchLocaleName);
INT WINAPI GetLocaleInfoW(LCID Locale, LCTYPE LCType, LPWSTR lpLCData, INT cchData);
// `lpDate` null: today (local time). With a picture, `dwFlags` may only hold LOCALE_NOUSEROVERRIDE.
INT WINAPI GetDateFormatW(LCID Locale, DWORD dwFlags, const SYSTEMTIME* lpDate, LPCWSTR lpFormat, LPWSTR lpDateStr,
                   INT cchDate);
INT WINAPI GetTimeFormatW(LCID Locale, DWORD dwFlags, const SYSTEMTIME* lpTime, LPCWSTR lpFormat, LPWSTR lpTimeStr,
                   INT cchTime);
// `lpValue`: digits with at most one '.', a leading '-' allowed; rounded half up to the digits
// asked for. `lpFormat` null: the locale's (dwFlags may then hold LOCALE_NOUSEROVERRIDE).
INT WINAPI GetNumberFormatW(LCID Locale, DWORD dwFlags, LPCWSTR lpValue, const NUMBERFMTW* lpFormat, LPWSTR lpNumberStr,
                     INT cchNumber);
}
