// One value per opcode (its low five bits), read and replaced atomically; constant-initialised, so
// registrations made while the library loads find it ready.
#pragma once

#include <atomic>

#include "tdft_packet.h"

template <typename Value>
class TdftOpcodeTable {
 public:
  Value Get(BYTE opcode) const { return m_values[opcode & TDFT_OPCODE_MASK].load(); }
  // Returns the value it replaces.
  Value Set(BYTE opcode, Value value) { return m_values[opcode & TDFT_OPCODE_MASK].exchange(value); }

 private:
  std::atomic<Value> m_values[TDFT_OPCODE_MASK + 1] = {};
};
