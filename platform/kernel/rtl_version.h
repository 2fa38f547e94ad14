// The Windows version the computer reports to drivers.
#pragma once

#include "platform/kernel/kernel_types.h"

typedef struct _OSVERSIONINFOW {
  ULONG dwOSVersionInfoSize;
  ULONG dwMajorVersion;
  ULONG dwMinorVersion;
  ULONG dwBuildNumber;
  ULONG dwPlatformId;
  WCHAR szCSDVersion[128];
} RTL_OSVERSIONINFOW, *PRTL_OSVERSIONINFOW;

typedef struct _OSVERSIONINFOEXW {
  ULONG dwOSVersionInfoSize;
  ULONG dwMajorVersion;
  ULONG dwMinorVersion;
  ULONG dwBuildNumber;
  ULONG dwPlatformId;
  WCHAR szCSDVersion[128];
  USHORT wServicePackMajor;
  USHORT wServicePackMinor;
  USHORT wSuiteMask;
  UCHAR wProductType;
  UCHAR wReserved;
} RTL_OSVERSIONINFOEXW, *PRTL_OSVERSIONINFOEXW;

static_assert(sizeof(RTL_OSVERSIONINFOW) == 276 && sizeof(RTL_OSVERSIONINFOEXW) == 284);

#define VER_PLATFORM_WIN32_NT 2
#define VER_NT_WORKSTATION 1

extern "C" {
// dwOSVersionInfoSize must hold the size of one of the two structures.
NTSTATUS RtlGetVersion(PRTL_OSVERSIONINFOW lpVersionInformation);
// TRUE when the computer's WDM version is at least MajorVersion.MinorVersion: 6.00 from Windows
// Vista on, 1.30 on Windows Server 2003, 1.20 on Windows XP, 1.10 on Windows 2000.
BOOLEAN IoIsWdmVersionAvailable(UCHAR MajorVersion, UCHAR MinorVersion);
}

namespace platform::kernel {
// The simulated computer's Windows version (6.1, Windows 7 SP1, until set). Known versions get
// their release build number: 6.1 7601, 6.2 9200, 6.3 9600, 10.0 19045.
void SetWindowsVersion(ULONG major, ULONG minor);
}  // namespace platform::kernel
