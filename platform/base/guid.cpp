#include "guid_control.h"

namespace platform {

namespace {

// Field layout of the text form: where each byte's two hex digits start, in the order the bytes
// are read (Data1 most significant first, then Data2, Data3 and the eight Data4 bytes).
constexpr size_t kTextLength = 38;
constexpr size_t kDashes[] = {9, 14, 19, 24};
constexpr size_t kByteStarts[16] = {1, 3, 5, 7, 10, 12, 15, 17, 20, 22, 25, 27, 29, 31, 33, 35};

int HexValue(char32_t c) {
  if (c >= '0' && c <= '9') return static_cast<int>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<int>(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return static_cast<int>(c - 'A' + 10);
  return -1;
}

void ToBytes(REFGUID guid, UCHAR bytes[16]) {
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<UCHAR>(guid.Data1 >> (24 - 8 * i));
  bytes[4] = static_cast<UCHAR>(guid.Data2 >> 8), bytes[5] = static_cast<UCHAR>(guid.Data2);
  bytes[6] = static_cast<UCHAR>(guid.Data3 >> 8), bytes[7] = static_cast<UCHAR>(guid.Data3);
  for (int i = 0; i < 8; ++i) bytes[8 + i] = guid.Data4[i];
}

GUID FromBytes(const UCHAR bytes[16]) {
  GUID guid{};
  for (int i = 0; i < 4; ++i) guid.Data1 = (guid.Data1 << 8) | bytes[i];
  guid.Data2 = static_cast<USHORT>((bytes[4] << 8) | bytes[5]);
  guid.Data3 = static_cast<USHORT>((bytes[6] << 8) | bytes[7]);
  for (int i = 0; i < 8; ++i) guid.Data4[i] = bytes[8 + i];
  return guid;
}

template <typename Ch>
std::basic_string<Ch> Format(REFGUID guid) {
  const char* digits = "0123456789ABCDEF";
  std::basic_string<Ch> text(kTextLength, Ch('-'));
  text.front() = '{';
  text.back() = '}';
  UCHAR bytes[16];
  ToBytes(guid, bytes);
  for (size_t i = 0; i < 16; ++i) {
    text[kByteStarts[i]] = digits[bytes[i] >> 4];
    text[kByteStarts[i] + 1] = digits[bytes[i] & 0xF];
  }
  return text;
}

template <typename Ch>
bool Parse(std::basic_string_view<Ch> text, GUID& out) {
  if (text.size() != kTextLength || text.front() != '{' || text.back() != '}') return false;
  for (size_t dash : kDashes) {
    if (text[dash] != '-') return false;
  }
  UCHAR bytes[16];
  for (size_t i = 0; i < 16; ++i) {
    const int high = HexValue(text[kByteStarts[i]]);
    const int low = HexValue(text[kByteStarts[i] + 1]);
    if (high < 0 || low < 0) return false;
    bytes[i] = static_cast<UCHAR>(high << 4 | low);
  }
  out = FromBytes(bytes);
  return true;
}

}  // namespace

std::u16string FormatGuid(REFGUID guid) { return Format<char16_t>(guid); }
std::string FormatGuidNarrow(REFGUID guid) { return Format<char>(guid); }
bool ParseGuid(std::u16string_view text, GUID& out) { return Parse(text, out); }
bool ParseGuid(std::string_view text, GUID& out) { return Parse(text, out); }

}  // namespace platform
