#include "hex_text.h"

#include <cctype>
#include <cstdint>

namespace {

unsigned DigitValue(char c) {
  static const char kDigits[] = "0123456789ABCDEF";
  char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  for (unsigned i = 0; i < 16; ++i) {
    if (kDigits[i] == upper) return i;
  }
  return 0;
}

}  // namespace

int HexTextToInt(const char* text) {
  if (text == nullptr) return 0;
  uint32_t value = 0;
  for (const char* c = text; *c != '\0'; ++c) value = value * 16u + DigitValue(*c);
  return static_cast<int>(value);
}
