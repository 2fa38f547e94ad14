#include "os_version.h"

namespace {

volatile LONG cachedCode = 0;

typedef NTSTATUS(NTAPI* RTL_GET_VERSION)(PRTL_OSVERSIONINFOW);

BOOLEAN VersionFromRtl(ULONG* code) {
  UNICODE_STRING name;
  RtlInitUnicodeString(&name, u"RtlGetVersion");
  auto getVersion = reinterpret_cast<RTL_GET_VERSION>(MmGetSystemRoutineAddress(&name));
  if (getVersion == nullptr) return FALSE;
  RTL_OSVERSIONINFOEXW version;
  RtlZeroMemory(&version, sizeof version);
  version.dwOSVersionInfoSize = sizeof version;
  if (!NT_SUCCESS(getVersion(reinterpret_cast<PRTL_OSVERSIONINFOW>(&version)))) return FALSE;
  *code = TditOsVersionCode(version.dwMajorVersion, version.dwMinorVersion, version.dwBuildNumber);
  return TRUE;
}

// Kernels without RtlGetVersion tell only which WDM version they offer.
ULONG VersionFromWdm() {
  struct WdmVersion {
    UCHAR major, minor;
    ULONG code;
  };
  static const WdmVersion kVersions[] = {
      {6, 0x00, 0x06000000}, {1, 0x30, 0x05020000}, {1, 0x20, 0x05010000},
      {1, 0x10, 0x05000000}, {1, 0x05, 0x03010000}, {1, 0x00, 0x03000000},
  };
  for (const WdmVersion& version : kVersions) {
    if (IoIsWdmVersionAvailable(version.major, version.minor)) return version.code;
  }
  return TDIT_OS_VERSION_UNKNOWN;
}

}  // namespace

extern "C" ULONG GetOsVersionCode() {
  ULONG code = static_cast<ULONG>(cachedCode);
  if (code != 0) return code;
  if (!VersionFromRtl(&code)) code = VersionFromWdm();
  InterlockedExchange(&cachedCode, static_cast<LONG>(code));
  return code;
}

extern "C" VOID ForgetOsVersionCode() { InterlockedExchange(&cachedCode, 0); }
