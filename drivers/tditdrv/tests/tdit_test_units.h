// Units as a peer could write them, for the reader's tests and the raw test peer: any header
// fields, a body from offset 12, fixed and variable entries.
#pragma once

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/base/windows_types.h"

namespace tdit_test {

constexpr ULONG kTestUnit = 128;

inline std::vector<UCHAR> RawUnit(UCHAR kind, ULONG payload, ULONG padding, const std::vector<UCHAR>& body) {
  std::vector<UCHAR> unit(kTestUnit, 0);
  std::memcpy(unit.data(), "TDit", 4);
  unit[6] = kind;
  unit[8] = static_cast<UCHAR>(payload);
  unit[9] = static_cast<UCHAR>(payload >> 8);
  unit[10] = static_cast<UCHAR>(padding);
  unit[11] = static_cast<UCHAR>(padding >> 8);
  if (!body.empty()) std::memcpy(unit.data() + 12, body.data(), std::min<size_t>(body.size(), kTestUnit - 12));
  return unit;
}

// An entry packet's body: the count word, then the entries.
inline std::vector<UCHAR> Entries(UCHAR count, std::vector<UCHAR> entries) {
  entries.insert(entries.begin(), {count, 0, 0, 0});
  return entries;
}

// A 28-byte entry whose payload's third byte is `code` (a keyboard record's make code).
inline std::vector<UCHAR> FixedEntry(UCHAR type, UCHAR length, UCHAR code = 0) {
  std::vector<UCHAR> entry(28, 0);
  entry[0] = type;
  entry[1] = length;
  entry[2] = 0x49;
  entry[3] = 0x44;
  entry[6] = code;
  return entry;
}

}  // namespace tdit_test
