// Addresses and register values in the HAL's verifier messages, written as 0x-prefixed hex.
#pragma once

#include <cstdio>
#include <string>

#include "../base/windows_types.h"

namespace platform::hal {

inline std::string HexText(ULONG64 value) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(value));
  return text;
}

}  // namespace platform::hal
