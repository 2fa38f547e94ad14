#include "rtl_version_control.h"

#include <atomic>
#include <cstring>

namespace platform::kernel {
namespace {

std::atomic<ULONG> majorVersion{6};
std::atomic<ULONG> minorVersion{1};

ULONG BuildNumber(ULONG major, ULONG minor) {
  if (major == 6 && minor == 1) return 7601;
  if (major == 6 && minor == 2) return 9200;
  if (major == 6 && minor == 3) return 9600;
  if (major == 10 && minor == 0) return 19045;
  return 0;
}

// The WDM version of a Windows version, as major * 0x100 + minor.
ULONG WdmVersion(ULONG major, ULONG minor) {
  if (major >= 6) return 0x600;
  if (major == 5 && minor >= 2) return 0x130;
  if (major == 5 && minor == 1) return 0x120;
  if (major == 5) return 0x110;
  return 0x100;
}

}  // namespace

void SetWindowsVersion(ULONG major, ULONG minor) {
  majorVersion.store(major);
  minorVersion.store(minor);
}

}  // namespace platform::kernel

extern "C" NTSTATUS RtlGetVersion(PRTL_OSVERSIONINFOW lpVersionInformation) {
  ULONG size = lpVersionInformation->dwOSVersionInfoSize;
  if (size != sizeof(RTL_OSVERSIONINFOW) && size != sizeof(RTL_OSVERSIONINFOEXW)) return STATUS_INVALID_PARAMETER;
  std::memset(lpVersionInformation, 0, size);
  lpVersionInformation->dwOSVersionInfoSize = size;
  ULONG major = platform::kernel::majorVersion.load();
  ULONG minor = platform::kernel::minorVersion.load();
  lpVersionInformation->dwMajorVersion = major;
  lpVersionInformation->dwMinorVersion = minor;
  lpVersionInformation->dwBuildNumber = platform::kernel::BuildNumber(major, minor);
  lpVersionInformation->dwPlatformId = VER_PLATFORM_WIN32_NT;
  const bool servicePack1 = major == 6 && minor == 1;
  if (servicePack1) std::memcpy(lpVersionInformation->szCSDVersion, u"Service Pack 1", sizeof(u"Service Pack 1"));
  if (size == sizeof(RTL_OSVERSIONINFOEXW)) {
    auto* ex = reinterpret_cast<PRTL_OSVERSIONINFOEXW>(lpVersionInformation);
    ex->wServicePackMajor = servicePack1 ? 1 : 0;
    ex->wProductType = VER_NT_WORKSTATION;
  }
  return STATUS_SUCCESS;
}

extern "C" BOOLEAN NTAPI IoIsWdmVersionAvailable(UCHAR MajorVersion, UCHAR MinorVersion) {
  ULONG offered = platform::kernel::WdmVersion(platform::kernel::majorVersion.load(), platform::kernel::minorVersion.load());
  return offered >= (static_cast<ULONG>(MajorVersion) << 8 | MinorVersion) ? TRUE : FALSE;
}
