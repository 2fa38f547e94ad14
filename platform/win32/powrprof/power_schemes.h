// The power scheme functions of powrprof.dll over the computer's scheme store
// (power_scheme_store.h).
//
// A scheme, a subgroup of settings and a setting are each named by a GUID; a scheme holds an AC and
// a DC value index for each of its settings. The UserRootPowerKey argument of every function is
// reserved: it must be null (else ERROR_INVALID_PARAMETER).
//
// Results are Win32 error codes: a null argument that is needed ERROR_INVALID_PARAMETER; a scheme,
// subgroup, setting or name that does not exist ERROR_FILE_NOT_FOUND; a buffer too small
// ERROR_MORE_DATA with the size needed; past the last entry of PowerEnumerate ERROR_NO_MORE_ITEMS.
// A GUID handed out (PowerGetActiveScheme, PowerDuplicateScheme) is LocalAlloc'd: the caller frees
// it with LocalFree.
#pragma once

#include "../../base/guid.h"
#include "../../base/windows_types.h"
#include "../advapi32/registry_api.h"

typedef enum _POWER_DATA_ACCESSOR {
  ACCESS_AC_POWER_SETTING_INDEX = 0,
  ACCESS_DC_POWER_SETTING_INDEX = 1,
  ACCESS_SCHEME = 16,
  ACCESS_SUBGROUP = 17,
  ACCESS_INDIVIDUAL_SETTING = 18,
  ACCESS_ACTIVE_SCHEME = 19,
  ACCESS_CREATE_SCHEME = 20,
} POWER_DATA_ACCESSOR;

// The schemes every computer has, Balanced being the active one at first.
DEFINE_GUID(GUID_TYPICAL_POWER_SAVINGS, 0x381b4222, 0xf694, 0x41f0, 0x96, 0x85, 0xff, 0x5b, 0xb2, 0x60, 0xdf, 0x2e);
DEFINE_GUID(GUID_MIN_POWER_SAVINGS, 0x8c5e7fda, 0xe8bf, 0x4a96, 0x9a, 0x85, 0xa6, 0xe2, 0x3a, 0x8c, 0x63, 0x5c);
DEFINE_GUID(GUID_MAX_POWER_SAVINGS, 0xa1841308, 0x3541, 0x4fab, 0xbc, 0x81, 0xf7, 0x15, 0x56, 0xf2, 0x0b, 0x4a);

// Their subgroups and settings: idle time-outs in seconds, 0 for never.
DEFINE_GUID(GUID_VIDEO_SUBGROUP, 0x7516b95f, 0xf776, 0x4464, 0x8c, 0x53, 0x06, 0x16, 0x7f, 0x40, 0xcc, 0x99);
DEFINE_GUID(GUID_VIDEO_DIM_TIMEOUT, 0x17aaa29b, 0x8b43, 0x4b94, 0xaa, 0xfe, 0x35, 0xf6, 0x4d, 0xaa, 0xf1, 0xee);
DEFINE_GUID(GUID_VIDEO_POWERDOWN_TIMEOUT, 0x3c0bc021, 0xc8a8, 0x4e07, 0xa9, 0x73, 0x6b, 0x14, 0xcb, 0xcb, 0x2b, 0x7e);
DEFINE_GUID(GUID_SLEEP_SUBGROUP, 0x238c9fa8, 0x0aad, 0x41ed, 0x83, 0xf4, 0x97, 0xbe, 0x24, 0x2c, 0x8f, 0x20);
DEFINE_GUID(GUID_STANDBY_TIMEOUT, 0x29f6c1db, 0x86da, 0x48c5, 0x9f, 0xdb, 0xf2, 0xb6, 0x7b, 0x1f, 0x44, 0xda);
DEFINE_GUID(GUID_HIBERNATE_TIMEOUT, 0x9d7815a6, 0x7ee4, 0x497e, 0x88, 0x88, 0x51, 0x5a, 0x05, 0xf0, 0x23, 0x64);
DEFINE_GUID(GUID_DISK_SUBGROUP, 0x0012ee47, 0x9041, 0x4b5d, 0x9b, 0x77, 0x53, 0x5f, 0xba, 0x8b, 0x14, 0x42);
DEFINE_GUID(GUID_DISK_POWERDOWN_TIMEOUT, 0x6738e2c4, 0xe8a5, 0x4a42, 0xb1, 0x6a, 0xe0, 0x40, 0xe7, 0x69, 0x75, 0x6e);

extern "C" {
// *ActivePolicyGuid gets the active scheme.
DWORD WINAPI PowerGetActiveScheme(HKEY UserRootPowerKey, GUID** ActivePolicyGuid);
DWORD WINAPI PowerSetActiveScheme(HKEY UserRootPowerKey, const GUID* SchemeGuid);

// A setting's value of a scheme.
DWORD WINAPI PowerReadACValueIndex(HKEY RootPowerKey, const GUID* SchemeGuid, const GUID* SubGroupOfPowerSettingsGuid,
                            const GUID* PowerSettingGuid, LPDWORD AcValueIndex);
DWORD WINAPI PowerReadDCValueIndex(HKEY RootPowerKey, const GUID* SchemeGuid, const GUID* SubGroupOfPowerSettingsGuid,
                            const GUID* PowerSettingGuid, LPDWORD DcValueIndex);
// Sets it, the scheme having to exist (the subgroup and setting are added to it when new).
DWORD WINAPI PowerWriteACValueIndex(HKEY RootPowerKey, const GUID* SchemeGuid, const GUID* SubGroupOfPowerSettingsGuid,
                             const GUID* PowerSettingGuid, DWORD AcValueIndex);
DWORD WINAPI PowerWriteDCValueIndex(HKEY RootPowerKey, const GUID* SchemeGuid, const GUID* SubGroupOfPowerSettingsGuid,
                             const GUID* PowerSettingGuid, DWORD DcValueIndex);

// A copy of SourceSchemeGuid with all its settings and names: under *DestinationSchemeGuid when
// that is not null (ERROR_ALREADY_EXISTS when that scheme exists), else under a new identifier
// handed out in *DestinationSchemeGuid.
DWORD WINAPI PowerDuplicateScheme(HKEY RootPowerKey, const GUID* SourceSchemeGuid, GUID** DestinationSchemeGuid);
// The active scheme cannot be deleted (ERROR_ACCESS_DENIED).
DWORD WINAPI PowerDeleteScheme(HKEY RootPowerKey, const GUID* SchemeGuid);

// The Index-th scheme (ACCESS_SCHEME), subgroup of a scheme (ACCESS_SUBGROUP) or setting of a
// subgroup of a scheme (ACCESS_INDIVIDUAL_SETTING), as a 16-byte GUID in Buffer. A null Buffer
// asks for the size only.
DWORD WINAPI PowerEnumerate(HKEY RootPowerKey, const GUID* SchemeGuid, const GUID* SubGroupOfPowerSettingsGuid,
                     POWER_DATA_ACCESSOR AccessFlags, ULONG Index, UCHAR* Buffer, DWORD* BufferSize);

// The friendly name or description of a scheme (subgroup and setting null), of one of its
// subgroups (setting null) or of a setting: UTF-16 text with its terminator, *BufferSize in bytes.
// A null Buffer asks for the size only.
DWORD WINAPI PowerReadFriendlyName(HKEY RootPowerKey, const GUID* SchemeGuid, const GUID* SubGroupOfPowerSettingsGuid,
                            const GUID* PowerSettingGuid, PUCHAR Buffer, LPDWORD BufferSize);
DWORD WINAPI PowerWriteFriendlyName(HKEY RootPowerKey, const GUID* SchemeGuid, const GUID* SubGroupOfPowerSettingsGuid,
                             const GUID* PowerSettingGuid, UCHAR* Buffer, DWORD BufferSize);
DWORD WINAPI PowerReadDescription(HKEY RootPowerKey, const GUID* SchemeGuid, const GUID* SubGroupOfPowerSettingsGuid,
                           const GUID* PowerSettingGuid, PUCHAR Buffer, LPDWORD BufferSize);
DWORD WINAPI PowerWriteDescription(HKEY RootPowerKey, const GUID* SchemeGuid, const GUID* SubGroupOfPowerSettingsGuid,
                            const GUID* PowerSettingGuid, UCHAR* Buffer, DWORD BufferSize);
}
