// How every register of the bridge takes a write: only the bits it gives a meaning change, and a
// write that sets a bit without one is a driver fault, reported with platform::VerifierFail and
// refused. Register offsets and values appear in those reports as Hex gives them.
#pragma once

#include <string>

#include "../../base/windows_types.h"

namespace platform::hw::usb3380 {

std::string Hex(ULONG value);

// True when `bits` (of a write to the register called `name`) sets nothing outside `known`;
// otherwise the bits outside are reported.
bool OnlyKnownBits(const char* name, ULONG bits, ULONG known);

// A write of `value` in the byte lanes `laneMask` to the register *reg: its `writable` bits are
// stored, its `readOnly` bits ignored (drivers write back what they read). Any other bit set makes
// it a fault: reported, nothing stored, false returned.
bool SetBits(const char* name, ULONG* reg, ULONG value, ULONG laneMask, ULONG writable, ULONG readOnly);

}  // namespace platform::hw::usb3380
