// Input entries as tditdrv delivers them, for the tests of tdithid.
#pragma once

#include <ntddkbd.h>

#include <vector>

#include "include/tdit_client_interface.h"

namespace tdithid_test {

using Bytes = std::vector<UCHAR>;

inline Bytes Entry(UCHAR type, const void* payload, size_t size) {
  Bytes bytes = {type, static_cast<UCHAR>(size), 0x49, 0x44};
  const auto* p = static_cast<const UCHAR*>(payload);
  bytes.insert(bytes.end(), p, p + size);
  return bytes;
}

inline Bytes Key(USHORT code, USHORT flags) {
  KEYBOARD_INPUT_DATA key{};
  key.MakeCode = code;
  key.Flags = flags;
  return Entry(TDIT_MSG_KEYBOARD, &key, sizeof key);
}

inline const TDIT_ENTRY* AsEntry(const Bytes& bytes) { return reinterpret_cast<const TDIT_ENTRY*>(bytes.data()); }

}  // namespace tdithid_test
