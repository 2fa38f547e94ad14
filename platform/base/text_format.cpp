#include "text_format.h"

#include <cstdint>
#include <string_view>

#include "utf16_text.h"
#include "verifier.h"

namespace platform {

namespace {

// Where formatted characters go: a bounded buffer, or a growing string when `grow` is set.
template <typename Ch>
class Output {
 public:
  Output(Ch* buf, size_t count) : buf_(buf), capacity_(count == 0 ? 0 : count - 1) {}
  explicit Output(std::basic_string<Ch>* grow) : grow_(grow) {}

  void Put(Ch c) {
    if (grow_ != nullptr) {
      grow_->push_back(c);
    } else if (written_ < capacity_) {
      buf_[written_++] = c;
    } else {
      truncated_ = true;
    }
  }
  void Repeat(Ch c, size_t n) {
    for (size_t i = 0; i < n && !truncated_; ++i) Put(c);
  }

  // Terminates a bounded buffer; returns the count written or -1 when truncated.
  int Finish(size_t count) {
    if (grow_ != nullptr) return static_cast<int>(grow_->size());
    if (count > 0) buf_[written_] = 0;
    if (truncated_) return -1;
    return static_cast<int>(written_);
  }

 private:
  Ch* buf_ = nullptr;
  size_t capacity_ = 0;
  size_t written_ = 0;
  bool truncated_ = false;
  std::basic_string<Ch>* grow_ = nullptr;
};

enum class Size { Default, Short, Char, Long, LongLong, Pointer, Wide };

struct Directive {
  bool left = false, zero = false, plus = false, space = false, alternate = false;
  int width = 0;
  int precision = -1;
  Size size = Size::Default;
  char conversion = 0;
};

template <typename Ch>
bool IsDigit(Ch c) {
  return c >= '0' && c <= '9';
}

template <typename Ch>
int ParseNumber(const Ch*& p) {
  int n = 0;
  while (IsDigit(*p)) {
    if (n < 100000000) n = n * 10 + (*p - '0');  // a width beyond any buffer stays bounded
    ++p;
  }
  return n;
}

template <typename Ch>
bool StartsWith(const Ch* p, const char* literal) {
  for (; *literal != 0; ++p, ++literal) {
    if (*p != static_cast<Ch>(*literal)) return false;
  }
  return true;
}

template <typename Ch>
void ParseFlags(const Ch*& p, Directive& directive) {
  for (;; ++p) {
    switch (*p) {
      case '-': directive.left = true; break;
      case '0': directive.zero = true; break;
      case '+': directive.plus = true; break;
      case ' ': directive.space = true; break;
      case '#': directive.alternate = true; break;
      default: return;
    }
  }
}

template <typename Ch>
void ParseSize(const Ch*& p, Directive& directive) {
  if (StartsWith(p, "I64")) {
    directive.size = Size::LongLong, p += 3;
  } else if (StartsWith(p, "I32")) {
    directive.size = Size::Default, p += 3;
  } else if (StartsWith(p, "ll")) {
    directive.size = Size::LongLong, p += 2;
  } else if (StartsWith(p, "hh")) {
    directive.size = Size::Char, p += 2;
  } else if (*p == 'I' || *p == 'z') {
    directive.size = Size::Pointer, ++p;
  } else if (*p == 'l') {
    directive.size = Size::Long, ++p;
  } else if (*p == 'h') {
    directive.size = Size::Short, ++p;
  } else if (*p == 'w') {
    directive.size = Size::Wide, ++p;
  }
}

// Parses the conversion after '%'; star arguments are read from `args`.
template <typename Ch>
Directive ParseDirective(const Ch*& p, va_list& args) {
  Directive directive;
  ParseFlags(p, directive);
  if (*p == '*') {
    directive.width = va_arg(args, int);
    if (directive.width < 0) directive.left = true, directive.width = directive.width == INT32_MIN ? 0 : -directive.width;
    ++p;
  } else {
    directive.width = ParseNumber(p);
  }
  if (*p == '.') {
    ++p;
    if (*p == '*') {
      directive.precision = va_arg(args, int);
      if (directive.precision < 0) directive.precision = -1;
      ++p;
    } else {
      directive.precision = ParseNumber(p);
    }
  }
  ParseSize(p, directive);
  const Ch c = *p;
  directive.conversion = (c > 0 && c < 0x80) ? static_cast<char>(c) : '?';
  if (c != 0) ++p;
  return directive;
}

template <typename Ch>
void PadTo(Output<Ch>& out, const Directive& directive, size_t length) {
  if (static_cast<size_t>(directive.width) > length) out.Repeat(' ', directive.width - length);
}

// Writes `text` (already in the output's width) aligned in the field.
template <typename Ch>
void PutField(Output<Ch>& out, const Directive& directive, std::basic_string_view<Ch> text) {
  if (!directive.left) PadTo(out, directive, text.size());
  for (Ch c : text) out.Put(c);
  if (directive.left) PadTo(out, directive, text.size());
}

std::u16string ToOutputWidth(std::u16string_view text, char16_t) { return std::u16string(text); }
std::string ToOutputWidth(std::string_view text, char) { return std::string(text); }

std::u16string ToOutputWidth(std::string_view ansi, char16_t) {
  std::u16string wide;
  AnsiToUtf16(ansi, wide);  // every Windows-1252 byte has a mapping
  return wide;
}

std::string ToOutputWidth(std::u16string_view wide, char) {
  std::string ansi;
  for (char16_t c : wide) {
    std::string one;
    ansi.push_back(Utf16ToAnsi(std::u16string_view(&c, 1), one) ? one[0] : '?');
  }
  return ansi;
}

template <typename Ch, typename Arg>
void PutString(Output<Ch>& out, const Directive& directive, const Arg* s) {
  static const Arg kNull[] = {'(', 'n', 'u', 'l', 'l', ')', 0};
  if (s == nullptr) s = kNull;
  size_t length = 0;
  const size_t limit = directive.precision < 0 ? SIZE_MAX : static_cast<size_t>(directive.precision);
  while (length < limit && s[length] != 0) ++length;
  const auto text = ToOutputWidth(std::basic_string_view<Arg>(s, length), Ch{});
  PutField(out, directive, std::basic_string_view<Ch>(text));
}

// The layout shared by UNICODE_STRING and ANSI_STRING: a byte count, a capacity and a buffer that
// need not be terminated.
struct CountedStringLayout {
  USHORT Length;
  USHORT MaximumLength;
  const void* Buffer;
};
#ifdef _WIN64
static_assert(sizeof(CountedStringLayout) == 16 && offsetof(CountedStringLayout, Buffer) == 8);
#endif

// %wZ takes a UNICODE_STRING*, %Z an ANSI_STRING*; only Length bytes are read.
template <typename Ch>
void PutCountedString(Output<Ch>& out, Directive directive, va_list& args) {
  const auto* counted = va_arg(args, const CountedStringLayout*);
  if (counted == nullptr || counted->Buffer == nullptr) {
    PutString(out, directive, static_cast<const char*>(nullptr));
    return;
  }
  if (directive.size == Size::Wide) {
    std::u16string_view text(static_cast<const WCHAR*>(counted->Buffer), counted->Length / sizeof(WCHAR));
    if (directive.precision >= 0 && text.size() > static_cast<size_t>(directive.precision)) text = text.substr(0, directive.precision);
    PutField(out, directive, std::basic_string_view<Ch>(ToOutputWidth(text, Ch{})));
  } else {
    std::string_view text(static_cast<const char*>(counted->Buffer), counted->Length);
    if (directive.precision >= 0 && text.size() > static_cast<size_t>(directive.precision)) text = text.substr(0, directive.precision);
    PutField(out, directive, std::basic_string_view<Ch>(ToOutputWidth(text, Ch{})));
  }
}

// True when the conversion's text argument is wide in a call whose own width is `Ch`.
template <typename Ch>
bool ArgumentIsWide(const Directive& directive, bool upper) {
  if (directive.size == Size::Long || directive.size == Size::Wide) return true;
  if (directive.size == Size::Short) return false;
  const bool callIsWide = sizeof(Ch) == sizeof(WCHAR);
  return upper ? !callIsWide : callIsWide;
}

template <typename Ch>
void PutText(Output<Ch>& out, const Directive& directive, va_list& args, bool upper) {
  if (ArgumentIsWide<Ch>(directive, upper)) {
    PutString(out, directive, va_arg(args, const WCHAR*));
  } else {
    PutString(out, directive, va_arg(args, const char*));
  }
}

template <typename Ch>
void PutCharacter(Output<Ch>& out, Directive directive, va_list& args, bool upper) {
  const int value = va_arg(args, int);
  directive.precision = -1;
  if (ArgumentIsWide<Ch>(directive, upper)) {
    const WCHAR c[2] = {static_cast<WCHAR>(value), 0};
    const auto text = ToOutputWidth(std::u16string_view(c, 1), Ch{});
    PutField(out, directive, std::basic_string_view<Ch>(text));
  } else {
    const char c = static_cast<char>(value);
    const auto text = ToOutputWidth(std::string_view(&c, 1), Ch{});
    PutField(out, directive, std::basic_string_view<Ch>(text));
  }
}

uint64_t ReadUnsigned(const Directive& directive, va_list& args) {
  switch (directive.size) {
    case Size::LongLong: return va_arg(args, unsigned long long);
    case Size::Pointer: return va_arg(args, size_t);
    case Size::Short: return static_cast<uint16_t>(va_arg(args, unsigned int));
    case Size::Char: return static_cast<uint8_t>(va_arg(args, unsigned int));
    default: return va_arg(args, unsigned int);
  }
}

int64_t ReadSigned(const Directive& directive, va_list& args) {
  switch (directive.size) {
    case Size::LongLong: return va_arg(args, long long);
    case Size::Pointer: return va_arg(args, intptr_t);
    case Size::Short: return static_cast<int16_t>(va_arg(args, int));
    case Size::Char: return static_cast<int8_t>(va_arg(args, int));
    default: return va_arg(args, int);
  }
}

// Digits of `value` in `base`, least significant last, at least `minDigits` of them.
std::string Digits(uint64_t value, unsigned base, bool upper, int minDigits) {
  const char* alphabet = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  std::string reversed;
  while (value != 0) {
    reversed.push_back(alphabet[value % base]);
    value /= base;
  }
  while (reversed.size() < static_cast<size_t>(minDigits)) reversed.push_back('0');
  return std::string(reversed.rbegin(), reversed.rend());
}

template <typename Ch>
void PutInteger(Output<Ch>& out, const Directive& directive, std::string_view prefix, std::string_view digits) {
  const size_t length = prefix.size() + digits.size();
  const bool zeroPad = directive.zero && !directive.left && directive.precision < 0;
  if (!directive.left && !zeroPad) PadTo(out, directive, length);
  for (char c : prefix) out.Put(c);
  if (zeroPad && static_cast<size_t>(directive.width) > length) out.Repeat('0', directive.width - length);
  for (char c : digits) out.Put(c);
  if (directive.left) PadTo(out, directive, length);
}

template <typename Ch>
void PutNumber(Output<Ch>& out, const Directive& directive, va_list& args) {
  const int minDigits = directive.precision < 0 ? 1 : directive.precision;
  const char c = directive.conversion;
  if (c == 'd' || c == 'i') {
    const int64_t value = ReadSigned(directive, args);
    const uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : value;
    const char* sign = value < 0 ? "-" : directive.plus ? "+" : directive.space ? " " : "";
    PutInteger(out, directive, sign, Digits(magnitude, 10, false, minDigits));
    return;
  }
  const uint64_t value = ReadUnsigned(directive, args);
  if (c == 'u') {
    PutInteger(out, directive, "", Digits(value, 10, false, minDigits));
  } else if (c == 'o') {
    std::string digits = Digits(value, 8, false, minDigits);
    if (directive.alternate && digits[0] != '0') digits.insert(0, "0");
    PutInteger(out, directive, "", digits);
  } else {
    const bool upper = c == 'X';
    const char* prefix = (directive.alternate && value != 0) ? (upper ? "0X" : "0x") : "";
    PutInteger(out, directive, prefix, Digits(value, 16, upper, minDigits));
  }
}

template <typename Ch>
void PutPointer(Output<Ch>& out, Directive directive, va_list& args) {
  const uintptr_t value = reinterpret_cast<uintptr_t>(va_arg(args, void*));
  directive.precision = -1;
  directive.zero = false;
  PutInteger(out, directive, "", Digits(value, 16, true, 2 * sizeof(void*)));
}

template <typename Ch>
void FormatInto(Output<Ch>& out, const Ch* fmt, va_list& args) {
  if (fmt == nullptr) {
    VerifierFail("formatting with a null format string");
    return;
  }
  const Ch* p = fmt;
  while (*p != 0) {
    if (*p != '%') {
      out.Put(*p++);
      continue;
    }
    ++p;
    const Directive directive = ParseDirective(p, args);
    switch (directive.conversion) {
      case '%': out.Put('%'); break;
      case 'd': case 'i': case 'u': case 'x': case 'X': case 'o': PutNumber(out, directive, args); break;
      case 's': PutText(out, directive, args, false); break;
      case 'S': PutText(out, directive, args, true); break;
      case 'Z': PutCountedString(out, directive, args); break;
      case 'c': PutCharacter(out, directive, args, false); break;
      case 'C': PutCharacter(out, directive, args, true); break;
      case 'p': PutPointer(out, directive, args); break;
      case 'n':
        (void)va_arg(args, void*);
        VerifierFail("format conversion %n refused: it would write through an argument");
        break;
      default:
        VerifierFail(std::string("unknown format conversion '%") + directive.conversion + "'");
        if (directive.conversion == 0) return;
        break;
    }
  }
}

template <typename Ch>
int FormatBounded(Ch* buf, size_t count, const Ch* fmt, va_list args) {
  if (buf == nullptr && count > 0) {
    VerifierFail("formatting into a null buffer");
    return -1;
  }
  Output<Ch> out(buf, count);
  va_list copy;
  va_copy(copy, args);
  FormatInto(out, fmt, copy);
  va_end(copy);
  return out.Finish(count);
}

template <typename Ch>
std::basic_string<Ch> FormatGrowing(const Ch* fmt, va_list args) {
  std::basic_string<Ch> text;
  Output<Ch> out(&text);
  va_list copy;
  va_copy(copy, args);
  FormatInto(out, fmt, copy);
  va_end(copy);
  return text;
}

}  // namespace

int FormatV(char* buf, size_t count, const char* fmt, va_list args) {
  return FormatBounded(buf, count, fmt, args);
}

int FormatV(WCHAR* buf, size_t count, const WCHAR* fmt, va_list args) {
  return FormatBounded(buf, count, fmt, args);
}

std::string FormatString(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  std::string text = FormatGrowing(fmt, args);
  va_end(args);
  return text;
}

std::u16string FormatWide(const WCHAR* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  std::u16string text = FormatGrowing(fmt, args);
  va_end(args);
  return text;
}

}  // namespace platform
