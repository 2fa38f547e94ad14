#include "rtl_string_control.h"

#include <cstring>
#include <string>
#include <string_view>

#include "../base/utf16_text.h"
#include "pool_control.h"

namespace {

// Pool tag of the buffers the conversion routines allocate ("RtlS" in memory).
constexpr ULONG kStringTag = platform::kernel::kRtlStringPoolTag;
constexpr size_t kMaxStringBytes = 0xFFFE;

std::u16string_view View(PCUNICODE_STRING s) {
  if (s == nullptr || s->Buffer == nullptr) return {};
  return {s->Buffer, s->Length / sizeof(WCHAR)};
}

// Adds a terminator after the text when the buffer has room for one.
void TerminateIfRoom(PUNICODE_STRING s) {
  if (s->Length + sizeof(WCHAR) <= s->MaximumLength) s->Buffer[s->Length / sizeof(WCHAR)] = u'\0';
}

NTSTATUS Append(PUNICODE_STRING destination, std::u16string_view source) {
  size_t bytes = source.size() * sizeof(WCHAR);
  if (destination->Length + bytes > destination->MaximumLength) return STATUS_BUFFER_TOO_SMALL;
  if (bytes != 0) std::memmove(reinterpret_cast<char*>(destination->Buffer) + destination->Length, source.data(), bytes);
  destination->Length = static_cast<USHORT>(destination->Length + bytes);
  TerminateIfRoom(destination);
  return STATUS_SUCCESS;
}

// Windows-1252 for one UTF-16 unit; '?' for what the code page cannot hold.
CHAR ToAnsi(WCHAR c) {
  std::string out;
  if (!platform::Utf16ToAnsi(std::u16string_view(&c, 1), out) || out.size() != 1) return '?';
  return out[0];
}

int DigitValue(WCHAR c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'z') return c - u'a' + 10;
  if (c >= u'A' && c <= u'Z') return c - u'A' + 10;
  return 99;
}

// Finds room for `bytes` in the destination: a new pool buffer (attributed to `caller`) when the
// routine allocates, else the caller's buffer, which must be large enough.
template <typename Counted>
NTSTATUS ReserveDestination(Counted* destination, size_t bytes, BOOLEAN allocate, const void* caller) {
  if (bytes > kMaxStringBytes) return STATUS_INVALID_PARAMETER_2;
  if (!allocate) return bytes > destination->MaximumLength ? STATUS_BUFFER_OVERFLOW : STATUS_SUCCESS;
  PVOID buffer = platform::kernel::AllocatePoolFor(PagedPool, bytes, kStringTag, caller);
  if (buffer == nullptr) return STATUS_NO_MEMORY;
  destination->Buffer = static_cast<decltype(destination->Buffer)>(buffer);
  destination->MaximumLength = static_cast<USHORT>(bytes);
  return STATUS_SUCCESS;
}

}  // namespace

extern "C" {

VOID NTAPI RtlInitUnicodeString(PUNICODE_STRING DestinationString, PCWSTR SourceString) {
  size_t units = platform::TextLength(SourceString, kMaxStringBytes / sizeof(WCHAR) - 1);
  DestinationString->Length = static_cast<USHORT>(units * sizeof(WCHAR));
  DestinationString->MaximumLength =
      SourceString == nullptr ? 0 : static_cast<USHORT>(DestinationString->Length + sizeof(WCHAR));
  DestinationString->Buffer = const_cast<PWSTR>(SourceString);
}

VOID NTAPI RtlInitAnsiString(PANSI_STRING DestinationString, PCSZ SourceString) {
  size_t length = SourceString == nullptr ? 0 : strnlen(SourceString, kMaxStringBytes - 1);
  DestinationString->Length = static_cast<USHORT>(length);
  DestinationString->MaximumLength = SourceString == nullptr ? 0 : static_cast<USHORT>(length + 1);
  DestinationString->Buffer = const_cast<PCHAR>(SourceString);
}

VOID NTAPI RtlCopyUnicodeString(PUNICODE_STRING DestinationString, PCUNICODE_STRING SourceString) {
  std::u16string_view source = View(SourceString);
  size_t bytes = std::min<size_t>(source.size() * sizeof(WCHAR), DestinationString->MaximumLength & ~1u);
  if (bytes != 0) std::memmove(DestinationString->Buffer, source.data(), bytes);
  DestinationString->Length = static_cast<USHORT>(bytes);
  TerminateIfRoom(DestinationString);
}

NTSTATUS NTAPI RtlAppendUnicodeToString(PUNICODE_STRING Destination, PCWSTR Source) {
  return Append(Destination, std::u16string_view(Source == nullptr ? u"" : Source,
                                                 platform::TextLength(Source, kMaxStringBytes / sizeof(WCHAR))));
}

NTSTATUS NTAPI RtlAppendUnicodeStringToString(PUNICODE_STRING Destination, PCUNICODE_STRING Source) {
  return Append(Destination, View(Source));
}

LONG NTAPI RtlCompareUnicodeString(PCUNICODE_STRING String1, PCUNICODE_STRING String2, BOOLEAN CaseInSensitive) {
  std::u16string_view a = View(String1);
  std::u16string_view b = View(String2);
  size_t common = std::min(a.size(), b.size());
  for (size_t i = 0; i < common; ++i) {
    WCHAR x = CaseInSensitive ? platform::UpcaseChar(a[i]) : a[i];
    WCHAR y = CaseInSensitive ? platform::UpcaseChar(b[i]) : b[i];
    if (x != y) return static_cast<LONG>(x) - static_cast<LONG>(y);
  }
  return static_cast<LONG>(a.size()) - static_cast<LONG>(b.size());
}

BOOLEAN NTAPI RtlEqualUnicodeString(PCUNICODE_STRING String1, PCUNICODE_STRING String2, BOOLEAN CaseInSensitive) {
  return View(String1).size() == View(String2).size() && RtlCompareUnicodeString(String1, String2, CaseInSensitive) == 0;
}

NTSTATUS NTAPI RtlUnicodeStringToAnsiString(PANSI_STRING DestinationString, PCUNICODE_STRING SourceString,
                                            BOOLEAN AllocateDestinationString) {
  std::u16string_view source = View(SourceString);
  NTSTATUS status = ReserveDestination(DestinationString, source.size() + 1, AllocateDestinationString,
                                       __builtin_return_address(0));
  if (!NT_SUCCESS(status)) return status;
  for (size_t i = 0; i < source.size(); ++i) DestinationString->Buffer[i] = ToAnsi(source[i]);
  DestinationString->Buffer[source.size()] = '\0';
  DestinationString->Length = static_cast<USHORT>(source.size());
  return STATUS_SUCCESS;
}

NTSTATUS NTAPI RtlAnsiStringToUnicodeString(PUNICODE_STRING DestinationString, PCANSI_STRING SourceString,
                                            BOOLEAN AllocateDestinationString) {
  std::u16string wide;
  std::string_view source = SourceString == nullptr || SourceString->Buffer == nullptr
                                ? std::string_view()
                                : std::string_view(SourceString->Buffer, SourceString->Length);
  platform::AnsiToUtf16(source, wide);  // every Windows-1252 byte has a meaning
  NTSTATUS status = ReserveDestination(DestinationString, (wide.size() + 1) * sizeof(WCHAR),
                                       AllocateDestinationString, __builtin_return_address(0));
  if (!NT_SUCCESS(status)) return status;
  std::memcpy(DestinationString->Buffer, wide.data(), wide.size() * sizeof(WCHAR));
  DestinationString->Buffer[wide.size()] = u'\0';
  DestinationString->Length = static_cast<USHORT>(wide.size() * sizeof(WCHAR));
  return STATUS_SUCCESS;
}

VOID NTAPI RtlFreeUnicodeString(PUNICODE_STRING UnicodeString) {
  if (UnicodeString->Buffer != nullptr) ExFreePoolWithTag(UnicodeString->Buffer, kStringTag);
  UnicodeString->Buffer = nullptr;
  UnicodeString->Length = UnicodeString->MaximumLength = 0;
}

VOID NTAPI RtlFreeAnsiString(PANSI_STRING AnsiString) {
  if (AnsiString->Buffer != nullptr) ExFreePoolWithTag(AnsiString->Buffer, kStringTag);
  AnsiString->Buffer = nullptr;
  AnsiString->Length = AnsiString->MaximumLength = 0;
}

NTSTATUS NTAPI RtlIntegerToUnicodeString(ULONG Value, ULONG Base, PUNICODE_STRING String) {
  if (Base == 0) Base = 10;
  if (Base != 2 && Base != 8 && Base != 10 && Base != 16) return STATUS_INVALID_PARAMETER;
  WCHAR digits[33];
  size_t count = 0;
  do {
    digits[count++] = u"0123456789ABCDEF"[Value % Base];
    Value /= Base;
  } while (Value != 0);
  if ((count + 1) * sizeof(WCHAR) > String->MaximumLength) return STATUS_BUFFER_OVERFLOW;
  for (size_t i = 0; i < count; ++i) String->Buffer[i] = digits[count - 1 - i];
  String->Buffer[count] = u'\0';
  String->Length = static_cast<USHORT>(count * sizeof(WCHAR));
  return STATUS_SUCCESS;
}

NTSTATUS NTAPI RtlUnicodeStringToInteger(PCUNICODE_STRING String, ULONG Base, PULONG Value) {
  std::u16string_view text = View(String);
  if (Base != 0 && Base != 2 && Base != 8 && Base != 10 && Base != 16) return STATUS_INVALID_PARAMETER;
  if (text.empty()) return STATUS_INVALID_PARAMETER;
  size_t i = 0;
  while (i < text.size() && (text[i] == u' ' || (text[i] >= u'\t' && text[i] <= u'\r'))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == u'-' || text[i] == u'+')) negative = text[i++] == u'-';
  if (Base == 0) {
    Base = 10;
    if (i + 1 < text.size() && text[i] == u'0') {
      switch (text[i + 1]) {
        case u'x': Base = 16; i += 2; break;
        case u'o': Base = 8; i += 2; break;
        case u'b': Base = 2; i += 2; break;
        default: break;
      }
    }
  }
  ULONG result = 0;
  for (; i < text.size(); ++i) {
    int digit = DigitValue(text[i]);
    if (digit >= static_cast<int>(Base)) break;
    result = result * Base + static_cast<ULONG>(digit);  // wraps modulo 2^32, as Windows does
  }
  *Value = negative ? 0u - result : result;
  return STATUS_SUCCESS;
}

}  // extern "C"
