#include "platform/base/text_format.h"

#include <cstdint>
#include <string_view>

#include "platform/base/utf16_text.h"
#include "platform/base/verifier.h"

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

struct Spec {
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
void ParseFlags(const Ch*& p, Spec& spec) {
  for (;; ++p) {
    switch (*p) {
      case '-': spec.left = true; break;
      case '0': spec.zero = true; break;
      case '+': spec.plus = true; break;
      case ' ': spec.space = true; break;
      case '#': spec.alternate = true; break;
      default: return;
    }
  }
}

template <typename Ch>
void ParseSize(const Ch*& p, Spec& spec) {
  if (StartsWith(p, "I64")) {
    spec.size = Size::LongLong, p += 3;
  } else if (StartsWith(p, "I32")) {
    spec.size = Size::Default, p += 3;
  } else if (StartsWith(p, "ll")) {
    spec.size = Size::LongLong, p += 2;
  } else if (StartsWith(p, "hh")) {
    spec.size = Size::Char, p += 2;
  } else if (*p == 'I' || *p == 'z') {
    spec.size = Size::Pointer, ++p;
  } else if (*p == 'l') {
    spec.size = Size::Long, ++p;
  } else if (*p == 'h') {
    spec.size = Size::Short, ++p;
  } else if (*p == 'w') {
    spec.size = Size::Wide, ++p;
  }
}

// Parses the conversion after '%'; star arguments are read from `args`.
template <typename Ch>
Spec ParseSpec(const Ch*& p, va_list& args) {
  Spec spec;
  ParseFlags(p, spec);
  if (*p == '*') {
    spec.width = va_arg(args, int);
    if (spec.width < 0) spec.left = true, spec.width = spec.width == INT32_MIN ? 0 : -spec.width;
    ++p;
  } else {
    spec.width = ParseNumber(p);
  }
  if (*p == '.') {
    ++p;
    if (*p == '*') {
      spec.precision = va_arg(args, int);
      if (spec.precision < 0) spec.precision = -1;
      ++p;
    } else {
      spec.precision = ParseNumber(p);
    }
  }
  ParseSize(p, spec);
  const Ch c = *p;
  spec.conversion = (c > 0 && c < 0x80) ? static_cast<char>(c) : '?';
  if (c != 0) ++p;
  return spec;
}

template <typename Ch>
void PadTo(Output<Ch>& out, const Spec& spec, size_t length) {
  if (static_cast<size_t>(spec.width) > length) out.Repeat(' ', spec.width - length);
}

// Writes `text` (already in the output's width) aligned in the field.
template <typename Ch>
void PutField(Output<Ch>& out, const Spec& spec, std::basic_string_view<Ch> text) {
  if (!spec.left) PadTo(out, spec, text.size());
  for (Ch c : text) out.Put(c);
  if (spec.left) PadTo(out, spec, text.size());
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
void PutString(Output<Ch>& out, const Spec& spec, const Arg* s) {
  static const Arg kNull[] = {'(', 'n', 'u', 'l', 'l', ')', 0};
  if (s == nullptr) s = kNull;
  size_t length = 0;
  const size_t limit = spec.precision < 0 ? SIZE_MAX : static_cast<size_t>(spec.precision);
  while (length < limit && s[length] != 0) ++length;
  const auto text = ToOutputWidth(std::basic_string_view<Arg>(s, length), Ch{});
  PutField(out, spec, std::basic_string_view<Ch>(text));
}

// The layout shared by UNICODE_STRING and ANSI_STRING: a byte count, a capacity and a buffer that
// need not be terminated.
struct CountedStringLayout {
  USHORT Length;
  USHORT MaximumLength;
  const void* Buffer;
};
static_assert(sizeof(CountedStringLayout) == 16 && offsetof(CountedStringLayout, Buffer) == 8);

// %wZ takes a UNICODE_STRING*, %Z an ANSI_STRING*; only Length bytes are read.
template <typename Ch>
void PutCountedString(Output<Ch>& out, Spec spec, va_list& args) {
  const auto* counted = va_arg(args, const CountedStringLayout*);
  if (counted == nullptr || counted->Buffer == nullptr) {
    PutString(out, spec, static_cast<const char*>(nullptr));
    return;
  }
  if (spec.size == Size::Wide) {
    std::u16string_view text(static_cast<const WCHAR*>(counted->Buffer), counted->Length / sizeof(WCHAR));
    if (spec.precision >= 0 && text.size() > static_cast<size_t>(spec.precision)) text = text.substr(0, spec.precision);
    PutField(out, spec, std::basic_string_view<Ch>(ToOutputWidth(text, Ch{})));
  } else {
    std::string_view text(static_cast<const char*>(counted->Buffer), counted->Length);
    if (spec.precision >= 0 && text.size() > static_cast<size_t>(spec.precision)) text = text.substr(0, spec.precision);
    PutField(out, spec, std::basic_string_view<Ch>(ToOutputWidth(text, Ch{})));
  }
}

// True when the conversion's text argument is wide in a call whose own width is `Ch`.
template <typename Ch>
bool ArgumentIsWide(const Spec& spec, bool upper) {
  if (spec.size == Size::Long || spec.size == Size::Wide) return true;
  if (spec.size == Size::Short) return false;
  const bool callIsWide = sizeof(Ch) == sizeof(WCHAR);
  return upper ? !callIsWide : callIsWide;
}

template <typename Ch>
void PutText(Output<Ch>& out, const Spec& spec, va_list& args, bool upper) {
  if (ArgumentIsWide<Ch>(spec, upper)) {
    PutString(out, spec, va_arg(args, const WCHAR*));
  } else {
    PutString(out, spec, va_arg(args, const char*));
  }
}

template <typename Ch>
void PutCharacter(Output<Ch>& out, Spec spec, va_list& args, bool upper) {
  const int value = va_arg(args, int);
  spec.precision = -1;
  if (ArgumentIsWide<Ch>(spec, upper)) {
    const WCHAR c[2] = {static_cast<WCHAR>(value), 0};
    const auto text = ToOutputWidth(std::u16string_view(c, 1), Ch{});
    PutField(out, spec, std::basic_string_view<Ch>(text));
  } else {
    const char c = static_cast<char>(value);
    const auto text = ToOutputWidth(std::string_view(&c, 1), Ch{});
    PutField(out, spec, std::basic_string_view<Ch>(text));
  }
}

uint64_t ReadUnsigned(const Spec& spec, va_list& args) {
  switch (spec.size) {
    case Size::LongLong: return va_arg(args, unsigned long long);
    case Size::Pointer: return va_arg(args, size_t);
    case Size::Short: return static_cast<uint16_t>(va_arg(args, unsigned int));
    case Size::Char: return static_cast<uint8_t>(va_arg(args, unsigned int));
    default: return va_arg(args, unsigned int);
  }
}

int64_t ReadSigned(const Spec& spec, va_list& args) {
  switch (spec.size) {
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
void PutInteger(Output<Ch>& out, const Spec& spec, std::string_view prefix, std::string_view digits) {
  const size_t length = prefix.size() + digits.size();
  const bool zeroPad = spec.zero && !spec.left && spec.precision < 0;
  if (!spec.left && !zeroPad) PadTo(out, spec, length);
  for (char c : prefix) out.Put(c);
  if (zeroPad && static_cast<size_t>(spec.width) > length) out.Repeat('0', spec.width - length);
  for (char c : digits) out.Put(c);
  if (spec.left) PadTo(out, spec, length);
}

template <typename Ch>
void PutNumber(Output<Ch>& out, const Spec& spec, va_list& args) {
  const int minDigits = spec.precision < 0 ? 1 : spec.precision;
  const char c = spec.conversion;
  if (c == 'd' || c == 'i') {
    const int64_t value = ReadSigned(spec, args);
    const uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : value;
    const char* sign = value < 0 ? "-" : spec.plus ? "+" : spec.space ? " " : "";
    PutInteger(out, spec, sign, Digits(magnitude, 10, false, minDigits));
    return;
  }
  const uint64_t value = ReadUnsigned(spec, args);
  if (c == 'u') {
    PutInteger(out, spec, "", Digits(value, 10, false, minDigits));
  } else if (c == 'o') {
    std::string digits = Digits(value, 8, false, minDigits);
    if (spec.alternate && digits[0] != '0') digits.insert(0, "0");
    PutInteger(out, spec, "", digits);
  } else {
    const bool upper = c == 'X';
    const char* prefix = (spec.alternate && value != 0) ? (upper ? "0X" : "0x") : "";
    PutInteger(out, spec, prefix, Digits(value, 16, upper, minDigits));
  }
}

template <typename Ch>
void PutPointer(Output<Ch>& out, Spec spec, va_list& args) {
  const uintptr_t value = reinterpret_cast<uintptr_t>(va_arg(args, void*));
  spec.precision = -1;
  spec.zero = false;
  PutInteger(out, spec, "", Digits(value, 16, true, 2 * sizeof(void*)));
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
    const Spec spec = ParseSpec(p, args);
    switch (spec.conversion) {
      case '%': out.Put('%'); break;
      case 'd': case 'i': case 'u': case 'x': case 'X': case 'o': PutNumber(out, spec, args); break;
      case 's': PutText(out, spec, args, false); break;
      case 'S': PutText(out, spec, args, true); break;
      case 'Z': PutCountedString(out, spec, args); break;
      case 'c': PutCharacter(out, spec, args, false); break;
      case 'C': PutCharacter(out, spec, args, true); break;
      case 'p': PutPointer(out, spec, args); break;
      case 'n':
        (void)va_arg(args, void*);
        VerifierFail("format conversion %n refused: it would write through an argument");
        break;
      default:
        VerifierFail(std::string("unknown format conversion '%") + spec.conversion + "'");
        if (spec.conversion == 0) return;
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
