#include "clipboard_text.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "../kernel32/text_conversion.h"
#include "clipboard.h"

namespace platform::win32::user32 {
namespace {

// Code page 437 from 0x80 up; below it is ASCII.
constexpr char16_t kOemHigh[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC,
    0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6, 0x00DC, 0x00A2,
    0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310,
    0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C,
    0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559,
    0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF,
    0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2,
    0x25A0, 0x00A0,
};

// The US-English locale the clipboard gives its text.
constexpr DWORD kTextLocale = 0x0409;

std::u16string UnicodeOf(const std::vector<BYTE>& bytes) {
  std::u16string text(bytes.size() / sizeof(char16_t), u'\0');
  std::memcpy(text.data(), bytes.data(), text.size() * sizeof(char16_t));
  return text.substr(0, text.find(u'\0'));
}

std::string NarrowOf(const std::vector<BYTE>& bytes) {
  std::string text(bytes.begin(), bytes.end());
  return text.substr(0, text.find('\0'));
}

std::u16string FromAnsi(const std::string& text) {
  if (text.empty()) return {};
  int units = MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::u16string out(static_cast<size_t>(units), u'\0');
  MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), out.data(), units);
  return out;
}

std::string ToAnsi(const std::u16string& text) {
  if (text.empty()) return {};
  int length = WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(length), '\0');
  WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), out.data(), length, nullptr, nullptr);
  return out;
}

std::u16string FromOem(const std::string& text) {
  std::u16string out;
  for (char c : text) {
    auto byte = static_cast<unsigned char>(c);
    out += byte < 0x80 ? static_cast<char16_t>(byte) : kOemHigh[byte - 0x80];
  }
  return out;
}

// A character the code page lacks becomes '?', as WideCharToMultiByte has it.
std::string ToOem(const std::u16string& text) {
  std::string out;
  for (char16_t c : text) {
    if (c < 0x80) {
      out += static_cast<char>(c);
      continue;
    }
    const char16_t* found = std::find(std::begin(kOemHigh), std::end(kOemHigh), c);
    out += found == std::end(kOemHigh) ? '?' : static_cast<char>(0x80 + (found - std::begin(kOemHigh)));
  }
  return out;
}

std::u16string UnicodeFrom(UINT from, const std::vector<BYTE>& bytes) {
  if (from == CF_UNICODETEXT) return UnicodeOf(bytes);
  if (from == CF_TEXT) return FromAnsi(NarrowOf(bytes));
  return FromOem(NarrowOf(bytes));
}

std::vector<BYTE> Terminated(const std::string& text) {
  std::vector<BYTE> out(text.begin(), text.end());
  out.push_back(0);
  return out;
}

}  // namespace

std::vector<BYTE> ConvertClipboardText(UINT from, const std::vector<BYTE>& bytes, UINT to) {
  if (to == CF_LOCALE) {
    std::vector<BYTE> locale(sizeof(DWORD));
    std::memcpy(locale.data(), &kTextLocale, sizeof kTextLocale);
    return locale;
  }
  std::u16string text = UnicodeFrom(from, bytes);
  if (to == CF_TEXT) return Terminated(ToAnsi(text));
  if (to == CF_OEMTEXT) return Terminated(ToOem(text));
  if (to != CF_UNICODETEXT) return {};
  std::vector<BYTE> out((text.size() + 1) * sizeof(char16_t), 0);
  std::memcpy(out.data(), text.data(), text.size() * sizeof(char16_t));
  return out;
}

}  // namespace platform::win32::user32
