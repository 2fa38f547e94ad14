// The OS version code of the input library and the input drivers: major << 24 | minor << 16 |
// the build number's low 16 bits (Windows 7 = 0x06010000 | 7601). Both sides of the input
// link compare the same numbers, so there is one definition.
#pragma once

#include <basetsd.h>

constexpr ULONG TDIT_OS_VERSION_UNKNOWN = 0xFFFFFFFF;

constexpr ULONG TditOsVersionCode(ULONG major, ULONG minor, ULONG build) {
  return major << 24 | (minor & 0xFF) << 16 | (build & 0xFFFF);
}
