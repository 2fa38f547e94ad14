#include "usb3380_register_bits.h"

#include "../../base/text_format.h"
#include "../../base/verifier.h"

namespace platform::hw::usb3380 {

std::string Hex(ULONG value) { return FormatString("0x%X", value); }

bool OnlyKnownBits(const char* name, ULONG bits, ULONG known) {
  ULONG unknown = bits & ~known;
  if (unknown == 0) return true;
  VerifierFail(std::string("USB3380: write to ") + name + " sets bits " + Hex(unknown) + " that have no meaning there");
  return false;
}

bool SetBits(const char* name, ULONG* reg, ULONG value, ULONG laneMask, ULONG writable, ULONG readOnly) {
  if (!OnlyKnownBits(name, value & laneMask, writable | readOnly)) return false;
  *reg = (*reg & ~(laneMask & writable)) | (value & laneMask & writable);
  return true;
}

}  // namespace platform::hw::usb3380
