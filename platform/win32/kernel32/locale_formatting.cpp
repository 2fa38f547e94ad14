#include "locale_formatting.h"
#include "locale_formatting_control.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "../../base/utf16_text.h"
#include "../../base/winerror.h"
#include "last_error.h"
#include "time_services.h"

namespace {

constexpr LCID kUsEnglish = 0x0409;
constexpr std::u16string_view kLocaleName = u"en-US";

constexpr std::array<std::u16string_view, 7> kDayNames = {u"Monday", u"Tuesday",  u"Wednesday", u"Thursday",
                                                          u"Friday", u"Saturday", u"Sunday"};
constexpr std::array<std::u16string_view, 7> kAbbrevDayNames = {u"Mon", u"Tue", u"Wed", u"Thu", u"Fri", u"Sat", u"Sun"};
constexpr std::array<std::u16string_view, 12> kMonthNames = {u"January", u"February", u"March",     u"April",
                                                             u"May",     u"June",     u"July",      u"August",
                                                             u"September", u"October", u"November", u"December"};
constexpr std::array<std::u16string_view, 12> kAbbrevMonthNames = {u"Jan", u"Feb", u"Mar", u"Apr", u"May", u"Jun",
                                                                   u"Jul", u"Aug", u"Sep", u"Oct", u"Nov", u"Dec"};

struct LocaleValue {
  LCTYPE type;
  std::u16string_view text;
};

// The values of en-US (the I- values are numbers kept as text, as GetLocaleInfoW gives them).
constexpr LocaleValue kValues[] = {
    {LOCALE_ILANGUAGE, u"0409"},
    {LOCALE_SLANGUAGE, u"English (United States)"},
    {LOCALE_SABBREVLANGNAME, u"ENU"},
    {LOCALE_SNATIVELANGNAME, u"English"},
    {LOCALE_ICOUNTRY, u"1"},
    {LOCALE_SCOUNTRY, u"United States"},
    {LOCALE_SABBREVCTRYNAME, u"USA"},
    {LOCALE_SNATIVECTRYNAME, u"United States"},
    {LOCALE_IDEFAULTLANGUAGE, u"0409"},
    {LOCALE_IDEFAULTCOUNTRY, u"1"},
    {LOCALE_IDEFAULTCODEPAGE, u"437"},
    {LOCALE_IDEFAULTANSICODEPAGE, u"1252"},
    {LOCALE_SLIST, u","},
    {LOCALE_IMEASURE, u"1"},
    {LOCALE_SDECIMAL, u"."},
    {LOCALE_STHOUSAND, u","},
    {LOCALE_SGROUPING, u"3;0"},
    {LOCALE_IDIGITS, u"2"},
    {LOCALE_ILZERO, u"1"},
    {LOCALE_INEGNUMBER, u"1"},
    {LOCALE_SNATIVEDIGITS, u"0123456789"},
    {LOCALE_SCURRENCY, u"$"},
    {LOCALE_SINTLSYMBOL, u"USD"},
    {LOCALE_SMONDECIMALSEP, u"."},
    {LOCALE_SMONTHOUSANDSEP, u","},
    {LOCALE_SMONGROUPING, u"3;0"},
    {LOCALE_ICURRDIGITS, u"2"},
    {LOCALE_ICURRENCY, u"0"},
    {LOCALE_INEGCURR, u"0"},
    {LOCALE_SDATE, u"/"},
    {LOCALE_STIME, u":"},
    {LOCALE_SSHORTDATE, u"M/d/yyyy"},
    {LOCALE_SLONGDATE, u"dddd, MMMM d, yyyy"},
    {LOCALE_SYEARMONTH, u"MMMM yyyy"},
    {LOCALE_STIMEFORMAT, u"h:mm:ss tt"},
    {LOCALE_SSHORTTIME, u"h:mm tt"},
    {LOCALE_IDATE, u"0"},
    {LOCALE_ILDATE, u"0"},
    {LOCALE_ITIME, u"0"},
    {LOCALE_ITIMEMARKPOSN, u"0"},
    {LOCALE_ICENTURY, u"1"},
    {LOCALE_ITLZERO, u"0"},
    {LOCALE_IDAYLZERO, u"0"},
    {LOCALE_IMONLZERO, u"0"},
    {LOCALE_S1159, u"AM"},
    {LOCALE_S2359, u"PM"},
    {LOCALE_ICALENDARTYPE, u"1"},
    {LOCALE_IFIRSTDAYOFWEEK, u"6"},
    {LOCALE_IFIRSTWEEKOFYEAR, u"0"},
    {LOCALE_SPOSITIVESIGN, u""},
    {LOCALE_SNEGATIVESIGN, u"-"},
    {LOCALE_SISO639LANGNAME, u"en"},
    {LOCALE_SISO3166CTRYNAME, u"US"},
    {LOCALE_SNAME, kLocaleName},
    {LOCALE_SENGLANGUAGE, u"English"},
    {LOCALE_SENGCOUNTRY, u"United States"},
};

INT FailFormat(DWORD error) {
  SetLastError(error);
  return 0;
}

// Every name of the user locale: its id, the defaults and the neutral locale.
bool IsKnownLocale(LCID locale) {
  return locale == kUsEnglish || locale == LOCALE_USER_DEFAULT || locale == LOCALE_SYSTEM_DEFAULT ||
         locale == LOCALE_NEUTRAL || locale == LOCALE_CUSTOM_DEFAULT || locale == LOCALE_INVARIANT;
}

// Hands `text` to a caller's buffer by the sizing rules of the locale functions.
INT Deliver(std::u16string_view text, LPWSTR buffer, INT capacity) {
  if (capacity < 0 || (capacity > 0 && buffer == nullptr)) return FailFormat(ERROR_INVALID_PARAMETER);
  INT needed = static_cast<INT>(text.size()) + 1;
  if (capacity == 0) return needed;
  if (capacity < needed) return FailFormat(ERROR_INSUFFICIENT_BUFFER);
  std::memcpy(buffer, text.data(), text.size() * sizeof(WCHAR));
  buffer[text.size()] = u'\0';
  return needed;
}

struct UserChoices {
  std::mutex lock;
  std::map<LCTYPE, std::u16string> values;
};
UserChoices& TheUserChoices() {
  static UserChoices choices;
  return choices;
}

std::u16string_view BuiltInValueOf(LCTYPE type, bool* found) {
  *found = true;
  if (type >= LOCALE_SDAYNAME1 && type < LOCALE_SDAYNAME1 + 7) return kDayNames[type - LOCALE_SDAYNAME1];
  if (type >= LOCALE_SABBREVDAYNAME1 && type < LOCALE_SABBREVDAYNAME1 + 7) {
    return kAbbrevDayNames[type - LOCALE_SABBREVDAYNAME1];
  }
  if (type >= LOCALE_SMONTHNAME1 && type < LOCALE_SMONTHNAME1 + 12) return kMonthNames[type - LOCALE_SMONTHNAME1];
  if (type >= LOCALE_SABBREVMONTHNAME1 && type < LOCALE_SABBREVMONTHNAME1 + 12) {
    return kAbbrevMonthNames[type - LOCALE_SABBREVMONTHNAME1];
  }
  for (const LocaleValue& value : kValues) {
    if (value.type == type) return value.text;
  }
  *found = false;
  return {};
}

// The locale's value of `type`, the user's choice first unless `withoutUserChoice`.
std::u16string ValueOf(LCTYPE type, bool* found, bool withoutUserChoice = false) {
  std::u16string builtIn(BuiltInValueOf(type, found));
  if (!*found || withoutUserChoice) return builtIn;
  UserChoices& choices = TheUserChoices();
  std::lock_guard<std::mutex> hold(choices.lock);
  auto chosen = choices.values.find(type);
  return chosen != choices.values.end() ? chosen->second : builtIn;
}

std::u16string PictureOf(LCTYPE type, DWORD flags) {
  bool found = false;
  return ValueOf(type, &found, (flags & LOCALE_NOUSEROVERRIDE) != 0);
}

std::u16string Digits(unsigned value, size_t width) {
  std::u16string text;
  do {
    text.insert(text.begin(), static_cast<char16_t>(u'0' + value % 10));
    value /= 10;
  } while (value != 0);
  while (text.size() < width) text.insert(text.begin(), u'0');
  return text;
}

bool IsLeapYear(unsigned year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

unsigned DaysInMonth(unsigned year, unsigned month) {
  static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

// 0 Sunday to 6 Saturday, whatever wDayOfWeek the caller left in the structure.
unsigned DayOfWeek(unsigned year, unsigned month, unsigned day) {
  static constexpr unsigned kOffsets[] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
  if (month < 3) year -= 1;
  return (year + year / 4 - year / 100 + year / 400 + kOffsets[month - 1] + day) % 7;
}

// The range of years a SYSTEMTIME can hold.
bool IsValidDate(const SYSTEMTIME& date) {
  return date.wYear >= 1601 && date.wYear <= 30827 && date.wMonth >= 1 && date.wMonth <= 12 && date.wDay >= 1 &&
         date.wDay <= DaysInMonth(date.wYear, date.wMonth);
}

bool IsValidTime(const SYSTEMTIME& time) {
  return time.wHour < 24 && time.wMinute < 60 && time.wSecond < 60 && time.wMilliseconds < 1000;
}

// Runs of one picture letter, quoted text and the other characters of a picture.
template <class Field>
std::u16string ExpandPicture(std::u16string_view picture, std::u16string_view letters, Field field) {
  std::u16string out;
  for (size_t i = 0; i < picture.size();) {
    char16_t c = picture[i];
    if (c == u'\'') {
      size_t j = i + 1;
      for (; j < picture.size(); ++j) {
        if (picture[j] != u'\'') {
          out += picture[j];
        } else if (j + 1 < picture.size() && picture[j + 1] == u'\'') {
          out += u'\'';
          ++j;
        } else {
          break;
        }
      }
      if (j == i + 1 && j < picture.size()) out += u'\'';  // '' outside a quote is a quote
      i = j + 1;
      continue;
    }
    size_t run = 1;
    if (letters.find(c) != std::u16string_view::npos) {
      while (i + run < picture.size() && picture[i + run] == c) ++run;
      out += field(c, run);
    } else {
      out += c;
    }
    i += run;
  }
  return out;
}

std::u16string DateField(const SYSTEMTIME& date, char16_t letter, size_t count) {
  unsigned weekday = (DayOfWeek(date.wYear, date.wMonth, date.wDay) + 6) % 7;  // from Monday
  switch (letter) {
    case u'd':
      if (count >= 4) return std::u16string(kDayNames[weekday]);
      if (count == 3) return std::u16string(kAbbrevDayNames[weekday]);
      return Digits(date.wDay, count);
    case u'M':
      if (count >= 4) return std::u16string(kMonthNames[date.wMonth - 1]);
      if (count == 3) return std::u16string(kAbbrevMonthNames[date.wMonth - 1]);
      return Digits(date.wMonth, count);
    case u'y':
      if (count == 1) return Digits(date.wYear % 10, 1);
      if (count == 2) return Digits(date.wYear % 100, 2);
      return Digits(date.wYear, 1);
    default:  // g: the era
      return u"A.D.";
  }
}

std::u16string TimeField(const SYSTEMTIME& time, DWORD flags, char16_t letter, size_t count) {
  bool force24 = (flags & TIME_FORCE24HOURFORMAT) != 0;
  switch (letter) {
    case u'h':
      if (!force24) return Digits(time.wHour % 12 == 0 ? 12 : time.wHour % 12, count >= 2 ? 2 : 1);
      [[fallthrough]];
    case u'H':
      return Digits(time.wHour, count >= 2 ? 2 : 1);
    case u'm':
      return Digits(time.wMinute, count >= 2 ? 2 : 1);
    case u's':
      return Digits(time.wSecond, count >= 2 ? 2 : 1);
    default: {  // t: the time marker
      std::u16string marker(time.wHour < 12 ? u"AM" : u"PM");
      return count >= 2 ? marker : marker.substr(0, 1);
    }
  }
}

struct PictureToken {
  std::u16string text;
  bool field = false;  // a run of one time letter
};

// A time picture cut into fields and the literal text between them (quotes kept).
std::vector<PictureToken> TimeTokens(std::u16string_view picture) {
  constexpr std::u16string_view kLetters = u"hHmst";
  std::vector<PictureToken> tokens;
  for (size_t i = 0; i < picture.size();) {
    size_t end = i + 1;
    bool field = kLetters.find(picture[i]) != std::u16string_view::npos;
    if (field) {
      while (end < picture.size() && picture[end] == picture[i]) ++end;
    } else if (picture[i] == u'\'') {
      while (end < picture.size() && picture[end] != u'\'') ++end;
      end = std::min(end + 1, picture.size());
    }
    std::u16string text(picture.substr(i, end - i));
    if (!field && !tokens.empty() && !tokens.back().field) {
      tokens.back().text += text;
    } else {
      tokens.push_back(PictureToken{text, field});
    }
    i = end;
  }
  return tokens;
}

// The picture less the fields the flags leave out, each with the text that joins it to the field
// before it (or, for a field that comes first, to the one after it): "h:mm:ss tt" without seconds
// is "h:mm tt".
std::u16string PictureWithout(std::u16string_view picture, std::u16string_view dropped) {
  std::vector<PictureToken> tokens = TimeTokens(picture);
  for (size_t i = 0; i < tokens.size();) {
    if (!tokens[i].field || dropped.find(tokens[i].text[0]) == std::u16string_view::npos) {
      ++i;
      continue;
    }
    bool fieldBefore = false;
    for (size_t j = 0; j < i; ++j) fieldBefore = fieldBefore || tokens[j].field;
    size_t first = i;
    size_t last = i;
    if (fieldBefore && i > 0 && !tokens[i - 1].field) first = i - 1;
    else if (!fieldBefore && i + 1 < tokens.size() && !tokens[i + 1].field) last = i + 1;
    tokens.erase(tokens.begin() + static_cast<std::ptrdiff_t>(first), tokens.begin() + static_cast<std::ptrdiff_t>(last) + 1);
    i = first;
  }
  std::u16string out;
  for (const PictureToken& token : tokens) out += token.text;
  return out;
}

SYSTEMTIME Now() {
  SYSTEMTIME now{};
  GetLocalTime(&now);
  return now;
}

// ---- numbers ----

struct ParsedNumber {
  bool negative = false;
  std::string whole;     // no leading zeros ("" for zero)
  std::string fraction;  // as given
};

bool ParseNumber(std::u16string_view text, ParsedNumber* number) {
  size_t i = 0;
  if (!text.empty() && text[0] == u'-') {
    number->negative = true;
    i = 1;
  }
  bool point = false;
  bool digits = false;
  for (; i < text.size(); ++i) {
    char16_t c = text[i];
    if (c == u'.' && !point) {
      point = true;
    } else if (c >= u'0' && c <= u'9') {
      (point ? number->fraction : number->whole) += static_cast<char>(c);
      digits = true;
    } else {
      return false;
    }
  }
  size_t first = number->whole.find_first_not_of('0');
  number->whole = first == std::string::npos ? std::string() : number->whole.substr(first);
  return digits;
}

// Rounds half up to `digits` decimals, carrying into the whole part.
void RoundTo(ParsedNumber* number, size_t digits) {
  if (number->fraction.size() <= digits) {
    number->fraction.append(digits - number->fraction.size(), '0');
    return;
  }
  bool up = number->fraction[digits] >= '5';
  number->fraction.resize(digits);
  if (!up) return;
  std::string all = number->whole + number->fraction;
  size_t i = all.size();
  while (i > 0 && all[i - 1] == '9') all[--i] = '0';
  if (i == 0) all.insert(all.begin(), '1');
  else ++all[i - 1];
  number->whole = all.substr(0, all.size() - digits);
  number->fraction = all.substr(all.size() - digits);
}

// The digits before the point in groups: 3 is "3;0" (threes throughout), 32 is "3;2;0" (a three,
// then twos), 30 is "3" (one group of three, the rest together), 0 none.
std::u16string Grouped(const std::string& whole, UINT grouping, std::u16string_view separator) {
  size_t first = grouping == 0 ? 0 : 3;
  size_t rest = grouping == 32 ? 2 : grouping == 3 ? 3 : 0;
  std::u16string out;
  size_t count = 0;
  size_t size = first;
  for (size_t i = whole.size(); i > 0; --i) {
    if (size != 0 && count == size) {
      out.insert(0, separator);
      count = 0;
      size = rest;
    }
    out.insert(out.begin(), static_cast<char16_t>(whole[i - 1]));
    ++count;
  }
  return out;
}

std::u16string WithSign(const std::u16string& number, UINT order) {
  switch (order) {
    case 0:
      return u"(" + number + u")";
    case 2:
      return u"- " + number;
    case 3:
      return number + u"-";
    case 4:
      return number + u" -";
    default:
      return u"-" + number;
  }
}

std::u16string FormatNumber(ParsedNumber number, const NUMBERFMTW& format) {
  RoundTo(&number, format.NumDigits);
  std::u16string text = Grouped(number.whole, format.Grouping, platform::TextView(format.lpThousandSep, 16));
  if (text.empty() && (format.LeadingZero != 0 || format.NumDigits == 0)) text = u"0";
  if (format.NumDigits > 0) {
    text += platform::TextView(format.lpDecimalSep, 16);
    for (char c : number.fraction) text += static_cast<char16_t>(c);
  }
  bool zero = number.whole.empty() && number.fraction.find_first_not_of('0') == std::string::npos;
  return number.negative && !zero ? WithSign(text, format.NegativeOrder) : text;
}

bool IsValidNumberFormat(const NUMBERFMTW& format) {
  bool grouping = format.Grouping == 0 || format.Grouping == 3 || format.Grouping == 30 || format.Grouping == 32;
  return grouping && format.NumDigits <= 9 && format.NegativeOrder <= 4 && format.lpDecimalSep != nullptr &&
         format.lpThousandSep != nullptr;
}

}  // namespace

void platform::win32::SetUserLocaleValue(LCTYPE type, std::u16string_view text) {
  UserChoices& choices = TheUserChoices();
  std::lock_guard<std::mutex> hold(choices.lock);
  if (text.empty()) {
    choices.values.erase(type);
  } else {
    choices.values[type] = std::u16string(text);
  }
}

extern "C" {

LCID WINAPI GetUserDefaultLCID() { return kUsEnglish; }
LCID WINAPI GetSystemDefaultLCID() { return kUsEnglish; }
LANGID WINAPI GetUserDefaultLangID() { return static_cast<LANGID>(kUsEnglish); }
LANGID WINAPI GetUserDefaultUILanguage() { return static_cast<LANGID>(kUsEnglish); }
LCID WINAPI GetThreadLocale() { return kUsEnglish; }

INT WINAPI GetUserDefaultLocaleName(LPWSTR lpLocaleName, INT cchLocaleName) {
  if (lpLocaleName == nullptr || cchLocaleName <= 0) return FailFormat(ERROR_INVALID_PARAMETER);
  return Deliver(kLocaleName, lpLocaleName, cchLocaleName);
}

INT WINAPI GetLocaleInfoW(LCID Locale, LCTYPE LCType, LPWSTR lpLCData, INT cchData) {
  if (!IsKnownLocale(Locale)) return FailFormat(ERROR_INVALID_PARAMETER);
  bool asNumber = (LCType & LOCALE_RETURN_NUMBER) != 0;
  bool found = false;
  std::u16string text = ValueOf(LCType & ~(LOCALE_NOUSEROVERRIDE | LOCALE_USE_CP_ACP | LOCALE_RETURN_NUMBER), &found,
                                (LCType & LOCALE_NOUSEROVERRIDE) != 0);
  if (!found) return FailFormat(ERROR_INVALID_FLAGS);
  if (!asNumber) return Deliver(text, lpLCData, cchData);
  // The value as a DWORD in the buffer, which counts two units for it.
  DWORD value = 0;
  for (char16_t c : text) {
    if (c < u'0' || c > u'9') return FailFormat(ERROR_INVALID_FLAGS);
    value = value * (LCType == (LOCALE_ILANGUAGE | LOCALE_RETURN_NUMBER) ? 16 : 10) + (c - u'0');
  }
  constexpr INT kUnits = sizeof(DWORD) / sizeof(WCHAR);
  if (cchData < 0 || (cchData > 0 && lpLCData == nullptr)) return FailFormat(ERROR_INVALID_PARAMETER);
  if (cchData == 0) return kUnits;
  if (cchData < kUnits) return FailFormat(ERROR_INSUFFICIENT_BUFFER);
  std::memcpy(lpLCData, &value, sizeof value);
  return kUnits;
}

INT WINAPI GetDateFormatW(LCID Locale, DWORD dwFlags, const SYSTEMTIME* lpDate, LPCWSTR lpFormat, LPWSTR lpDateStr,
                   INT cchDate) {
  if (!IsKnownLocale(Locale)) return FailFormat(ERROR_INVALID_PARAMETER);
  DWORD kinds = dwFlags & (DATE_SHORTDATE | DATE_LONGDATE | DATE_YEARMONTH);
  DWORD allowed = DATE_SHORTDATE | DATE_LONGDATE | DATE_YEARMONTH | DATE_LTRREADING | DATE_RTLREADING |
                  DATE_USE_ALT_CALENDAR | LOCALE_NOUSEROVERRIDE | LOCALE_USE_CP_ACP;
  if ((dwFlags & ~allowed) != 0 || (kinds & (kinds - 1)) != 0) return FailFormat(ERROR_INVALID_FLAGS);
  if (lpFormat != nullptr && (dwFlags & ~(LOCALE_NOUSEROVERRIDE | LOCALE_USE_CP_ACP)) != 0) {
    return FailFormat(ERROR_INVALID_FLAGS);
  }
  SYSTEMTIME date = lpDate != nullptr ? *lpDate : Now();
  if (!IsValidDate(date)) return FailFormat(ERROR_INVALID_PARAMETER);
  std::u16string picture = lpFormat != nullptr ? std::u16string(platform::TextView(lpFormat, 4096))
                           : (dwFlags & DATE_LONGDATE) != 0 ? PictureOf(LOCALE_SLONGDATE, dwFlags)
                           : (dwFlags & DATE_YEARMONTH) != 0 ? PictureOf(LOCALE_SYEARMONTH, dwFlags)
                                                             : PictureOf(LOCALE_SSHORTDATE, dwFlags);
  std::u16string text = ExpandPicture(picture, u"dMyg", [&](char16_t c, size_t n) { return DateField(date, c, n); });
  return Deliver(text, lpDateStr, cchDate);
}

INT WINAPI GetTimeFormatW(LCID Locale, DWORD dwFlags, const SYSTEMTIME* lpTime, LPCWSTR lpFormat, LPWSTR lpTimeStr,
                   INT cchTime) {
  if (!IsKnownLocale(Locale)) return FailFormat(ERROR_INVALID_PARAMETER);
  DWORD allowed = TIME_NOMINUTESORSECONDS | TIME_NOSECONDS | TIME_NOTIMEMARKER | TIME_FORCE24HOURFORMAT |
                  LOCALE_NOUSEROVERRIDE | LOCALE_USE_CP_ACP;
  if ((dwFlags & ~allowed) != 0) return FailFormat(ERROR_INVALID_FLAGS);
  if (lpFormat != nullptr && (dwFlags & LOCALE_NOUSEROVERRIDE) != 0) return FailFormat(ERROR_INVALID_FLAGS);
  SYSTEMTIME time = lpTime != nullptr ? *lpTime : Now();
  if (!IsValidTime(time)) return FailFormat(ERROR_INVALID_PARAMETER);
  std::u16string picture = lpFormat != nullptr ? std::u16string(platform::TextView(lpFormat, 4096))
                                                : PictureOf(LOCALE_STIMEFORMAT, dwFlags);
  std::u16string dropped = (dwFlags & TIME_NOMINUTESORSECONDS) != 0 ? u"ms" : (dwFlags & TIME_NOSECONDS) != 0 ? u"s" : u"";
  if ((dwFlags & TIME_NOTIMEMARKER) != 0) dropped += u't';
  if (!dropped.empty()) picture = PictureWithout(picture, dropped);
  std::u16string text =
      ExpandPicture(picture, u"hHmst", [&](char16_t c, size_t n) { return TimeField(time, dwFlags, c, n); });
  return Deliver(text, lpTimeStr, cchTime);
}

INT WINAPI GetNumberFormatW(LCID Locale, DWORD dwFlags, LPCWSTR lpValue, const NUMBERFMTW* lpFormat, LPWSTR lpNumberStr,
                     INT cchNumber) {
  if (!IsKnownLocale(Locale) || lpValue == nullptr) return FailFormat(ERROR_INVALID_PARAMETER);
  if ((dwFlags & ~LOCALE_NOUSEROVERRIDE) != 0 || (lpFormat != nullptr && dwFlags != 0)) {
    return FailFormat(ERROR_INVALID_FLAGS);
  }
  static WCHAR decimal[] = u".";
  static WCHAR thousand[] = u",";
  NUMBERFMTW format = lpFormat != nullptr ? *lpFormat : NUMBERFMTW{2, 1, 3, decimal, thousand, 1};
  if (!IsValidNumberFormat(format)) return FailFormat(ERROR_INVALID_PARAMETER);
  ParsedNumber number;
  if (!ParseNumber(platform::TextView(lpValue, 4096), &number)) return FailFormat(ERROR_INVALID_PARAMETER);
  return Deliver(FormatNumber(number, format), lpNumberStr, cchNumber);
}
}
