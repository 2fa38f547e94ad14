#include "utf16_text.h"

#include <cstring>
#include <stdexcept>
#include <vector>

namespace platform {

namespace {

constexpr char32_t kMaxCodePoint = 0x10FFFF;

bool IsHighSurrogate(char32_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool IsLowSurrogate(char32_t u) { return u >= 0xDC00 && u <= 0xDFFF; }
bool IsSurrogate(char32_t u) { return u >= 0xD800 && u <= 0xDFFF; }

int Sign(int difference) { return (difference > 0) - (difference < 0); }

template <typename Map>
int CompareMapped(std::u16string_view a, std::u16string_view b, Map map) {
  const size_t common = a.size() < b.size() ? a.size() : b.size();
  for (size_t i = 0; i < common; ++i) {
    const int difference = static_cast<int>(map(a[i])) - static_cast<int>(map(b[i]));
    if (difference != 0) return Sign(difference);
  }
  return Sign(static_cast<int>(a.size() > b.size()) - static_cast<int>(a.size() < b.size()));
}

// Latin Extended-A: pairs where the capital is the even unit, except in the two runs where it
// is the odd one.
WCHAR UpcaseLatinExtendedA(WCHAR c) {
  const bool oddCapitalRun = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
  if (c == 0x131 || c == 0x138 || c == 0x149 || c == 0x17F) return c;
  if (oddCapitalRun) return (c % 2 == 0) ? static_cast<WCHAR>(c - 1) : c;
  return (c % 2 == 1) ? static_cast<WCHAR>(c - 1) : c;
}

WCHAR UpcaseGreek(WCHAR c) {
  if (c == 0x3C2) return 0x3A3;
  if (c >= 0x3B1 && c <= 0x3CB) return static_cast<WCHAR>(c - 0x20);
  if (c == 0x3AC) return 0x386;
  if (c >= 0x3AD && c <= 0x3AF) return static_cast<WCHAR>(c - 0x25);
  if (c == 0x3CC) return 0x38C;
  if (c == 0x3CD || c == 0x3CE) return static_cast<WCHAR>(c - 0x3F);
  return c;
}

// Decodes one UTF-8 sequence starting at in[i]; advances i. Returns false on malformed input.
bool DecodeUtf8(std::string_view in, size_t& i, char32_t& cp) {
  const unsigned char lead = static_cast<unsigned char>(in[i]);
  size_t extra;
  char32_t minimum;
  if (lead < 0x80) {
    cp = lead;
    ++i;
    return true;
  } else if (lead >= 0xC2 && lead <= 0xDF) {
    extra = 1, minimum = 0x80, cp = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    extra = 2, minimum = 0x800, cp = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    extra = 3, minimum = 0x10000, cp = lead & 0x07;
  } else {
    return false;  // continuation byte as lead, C0/C1 (always overlong), or F5-FF
  }
  if (in.size() - i - 1 < extra) return false;
  for (size_t k = 1; k <= extra; ++k) {
    const unsigned char next = static_cast<unsigned char>(in[i + k]);
    if ((next & 0xC0) != 0x80) return false;
    cp = (cp << 6) | (next & 0x3F);
  }
  if (cp < minimum || cp > kMaxCodePoint || IsSurrogate(cp)) return false;
  i += extra + 1;
  return true;
}

void AppendUtf8(std::string& out, char32_t cp) {
  auto unit = [&out](char32_t v) { out.push_back(static_cast<char>(v)); };
  if (cp < 0x80) {
    unit(cp);
  } else if (cp < 0x800) {
    unit(0xC0 | (cp >> 6));
    unit(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    unit(0xE0 | (cp >> 12));
    unit(0x80 | ((cp >> 6) & 0x3F));
    unit(0x80 | (cp & 0x3F));
  } else {
    unit(0xF0 | (cp >> 18));
    unit(0x80 | ((cp >> 12) & 0x3F));
    unit(0x80 | ((cp >> 6) & 0x3F));
    unit(0x80 | (cp & 0x3F));
  }
}

// Windows-1252 bytes 0x80-0x9F. The unassigned bytes carry the C1 control of the same value.
constexpr char16_t kWindows1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80-87
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  // 88-8F
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90-97
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,  // 98-9F
};

bool AnsiByteFor(char16_t c, char& out) {
  if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) {
    out = static_cast<char>(c);
    return true;
  }
  for (unsigned k = 0; k < 32; ++k) {
    if (kWindows1252High[k] == c) {
      out = static_cast<char>(0x80 + k);
      return true;
    }
  }
  return false;
}

}  // namespace

size_t TextLength(const WCHAR* s, size_t maxCount) {
  if (s == nullptr) return 0;
  size_t n = 0;
  while (n < maxCount && s[n] != 0) ++n;
  return n;
}

std::u16string_view TextView(const WCHAR* s, size_t maxCount) {
  return s == nullptr ? std::u16string_view() : std::u16string_view(s, TextLength(s, maxCount));
}

std::u16string UpcaseText(std::u16string_view text) {
  std::u16string upper(text);
  for (WCHAR& c : upper) c = UpcaseChar(c);
  return upper;
}

WCHAR UpcaseChar(WCHAR c) {
  if (c < 0x80) return (c >= u'a' && c <= u'z') ? static_cast<WCHAR>(c - 0x20) : c;
  if (c <= 0xFF) {
    if (c == 0xFF) return 0x178;
    if (c >= 0xE0 && c != 0xF7) return static_cast<WCHAR>(c - 0x20);
    return c;
  }
  if (c >= 0x100 && c <= 0x17F) return UpcaseLatinExtendedA(c);
  if (c >= 0x3AC && c <= 0x3CE) return UpcaseGreek(c);
  if (c >= 0x430 && c <= 0x44F) return static_cast<WCHAR>(c - 0x20);
  if (c >= 0x450 && c <= 0x45F) return static_cast<WCHAR>(c - 0x50);
  if (c >= 0xFF41 && c <= 0xFF5A) return static_cast<WCHAR>(c - 0x20);
  return c;
}

WCHAR DowncaseChar(WCHAR c) {
  // Built once from UpcaseChar so the two mappings cannot drift apart; where two units upcase to
  // one (the sigmas), the later one, the ordinary form, wins.
  static const std::vector<WCHAR> lower = [] {
    std::vector<WCHAR> table(0x10000);
    for (size_t unit = 0; unit < table.size(); ++unit) table[unit] = static_cast<WCHAR>(unit);
    for (size_t unit = 0; unit < table.size(); ++unit) {
      WCHAR upper = UpcaseChar(static_cast<WCHAR>(unit));
      if (upper != unit) table[upper] = static_cast<WCHAR>(unit);
    }
    return table;
  }();
  return lower[c];
}

int CompareText(std::u16string_view a, std::u16string_view b) {
  return CompareMapped(a, b, [](WCHAR c) { return c; });
}

int CompareTextInsensitive(std::u16string_view a, std::u16string_view b) {
  return CompareMapped(a, b, UpcaseChar);
}

bool CopyText(WCHAR* dest, size_t count, std::u16string_view source) {
  const size_t length = TextLength(source.data(), source.size());
  if (count == 0) return length == 0;
  const size_t copied = length < count ? length : count - 1;
  for (size_t i = 0; i < copied; ++i) dest[i] = source[i];
  dest[copied] = 0;
  return copied == length;
}

bool Utf8ToUtf16(std::string_view in, std::u16string& out) {
  out.clear();
  out.reserve(in.size());
  size_t i = 0;
  while (i < in.size()) {
    char32_t cp;
    if (!DecodeUtf8(in, i, cp)) return false;
    if (cp < 0x10000) {
      out.push_back(static_cast<char16_t>(cp));
    } else {
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    }
  }
  return true;
}

bool Utf16ToUtf8(std::u16string_view in, std::string& out) {
  out.clear();
  out.reserve(in.size());
  for (size_t i = 0; i < in.size(); ++i) {
    char32_t cp = in[i];
    if (IsHighSurrogate(cp)) {
      if (i + 1 >= in.size() || !IsLowSurrogate(in[i + 1])) return false;
      cp = 0x10000 + ((cp - 0xD800) << 10) + (in[i + 1] - 0xDC00);
      ++i;
    } else if (IsLowSurrogate(cp)) {
      return false;
    }
    AppendUtf8(out, cp);
  }
  return true;
}

std::u16string WidenUtf8(std::string_view in) {
  std::u16string out;
  if (!Utf8ToUtf16(in, out)) throw std::invalid_argument("malformed UTF-8");
  return out;
}

std::string NarrowUtf16(std::u16string_view in) {
  std::string out;
  if (!Utf16ToUtf8(in, out)) throw std::invalid_argument("malformed UTF-16");
  return out;
}

bool AnsiToUtf16(std::string_view in, std::u16string& out) {
  out.clear();
  out.reserve(in.size());
  for (char c : in) {
    const unsigned char byte = static_cast<unsigned char>(c);
    out.push_back(byte >= 0x80 && byte <= 0x9F ? kWindows1252High[byte - 0x80] : byte);
  }
  return true;
}

std::u16string WidenAnsiText(const char* s, size_t maxCount) {
  std::u16string wide;
  if (s != nullptr) AnsiToUtf16(std::string_view(s, strnlen(s, maxCount)), wide);
  return wide;
}

bool Utf16ToAnsi(std::u16string_view in, std::string& out) {
  out.clear();
  out.reserve(in.size());
  for (char16_t c : in) {
    char byte;
    if (!AnsiByteFor(c, byte)) return false;
    out.push_back(byte);
  }
  return true;
}

}  // namespace platform
