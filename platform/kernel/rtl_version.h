// The Windows version the computer reports to drivers.
#pragma once

#include "kernel_types.h"
#include "../base/os_version_info.h"

extern "C" {
// dwOSVersionInfoSize must hold the size of one of the two structures.
NTSTATUS NTAPI RtlGetVersion(PRTL_OSVERSIONINFOW lpVersionInformation);
// TRUE when the computer's WDM version is at least MajorVersion.MinorVersion: 6.00 from Windows
// Vista on, 1.30 on Windows Server 2003, 1.20 on Windows XP, 1.10 on Windows 2000.
BOOLEAN NTAPI IoIsWdmVersionAvailable(UCHAR MajorVersion, UCHAR MinorVersion);
}
