#include "tdap_os_class.h"

#include <atomic>
#include <mutex>

namespace tdap {

BYTE OsClassOf(DWORD major, DWORD minor, bool workstation) {
  if (major >= 7 || (major == 6 && minor > 3)) {
    major = 6;
    minor = 3;
  } else if (major == 5 && minor > 2) {
    minor = 2;
  }
  if (major == 5) {
    if (minor == 0) return 5;
    if (minor == 1) return 6;
    return workstation ? 6 : 7;
  }
  if (major == 6) return static_cast<BYTE>(8 + 2 * minor + (workstation ? 0 : 1));
  return kOsClassUnknown;
}

BYTE ReadOsClass() {
  OSVERSIONINFOEXW extended{};
  extended.dwOSVersionInfoSize = sizeof(OSVERSIONINFOEXW);
  if (GetVersionExW(reinterpret_cast<OSVERSIONINFOW*>(&extended))) {
    return OsClassOf(extended.dwMajorVersion, extended.dwMinorVersion, extended.wProductType == VER_NT_WORKSTATION);
  }
  OSVERSIONINFOW basic{};
  basic.dwOSVersionInfoSize = sizeof(OSVERSIONINFOW);
  // Without a product type the computer counts as a workstation.
  if (GetVersionExW(&basic)) return OsClassOf(basic.dwMajorVersion, basic.dwMinorVersion, true);
  return kOsClassUnknown;
}

BYTE GetOsClass() {
  static std::once_flag computed;
  static BYTE osClass = kOsClassUnknown;
  std::call_once(computed, [] { osClass = ReadOsClass(); });
  return osClass;
}

}  // namespace tdap
