// Device information sets (SetupDi): the devices and device interfaces of the computer as the
// kernel's Plug and Play system calls list them, with the device properties kept in each device's
// instance key (HKEY_LOCAL_MACHINE\SYSTEM\CurrentControlSet\Enum\<instance id>).
//
// A set is a snapshot taken by SetupDiGetClassDevsW; it does not change when devices come and go.
//   - With DIGCF_DEVICEINTERFACE it holds the interfaces of ClassGuid (of every class with
//     DIGCF_ALLCLASSES) and the devices they belong to. DIGCF_PRESENT keeps enabled interfaces
//     only; without it disabled ones come too (SP_DEVICE_INTERFACE_DATA.Flags without
//     SPINT_ACTIVE). An Enumerator is a device instance id or the first part of one ("USB").
//   - Without it the set holds devices of the setup class ClassGuid (the instance key's ClassGUID;
//     every class with DIGCF_ALLCLASSES): those present in the device tree, and with no
//     DIGCF_PRESENT also those the registry still knows. An Enumerator is the first part of the
//     instance id ("ROOT", "USB").
// DIGCF_DEFAULT and DIGCF_PROFILE select nothing here (one hardware profile, no default interface).
// Null ClassGuid without DIGCF_ALLCLASSES: ERROR_INVALID_PARAMETER; unknown flags:
// ERROR_INVALID_FLAGS. The set is a handle of the process; SetupDiDestroyDeviceInfoList frees it.
//
// Structures are checked by their cbSize (the x64 sizes below): a wrong one gives
// ERROR_INVALID_USER_BUFFER. SP_DEVINFO_DATA and SP_DEVICE_INTERFACE_DATA handed in must come from
// the same set (ERROR_INVALID_PARAMETER otherwise). Past the last member: ERROR_NO_MORE_ITEMS.
//
// SetupDiGetDeviceInterfaceDetailW gives the interface's device path "\\?\..." that CreateFileW
// opens. The required size (8 + the path's bytes with its NUL; RequiredSize) comes with
// ERROR_INSUFFICIENT_BUFFER when no buffer or too small a buffer is given; DeviceInfoData, when
// given, is filled in either case.
//
// SetupDiGetDeviceRegistryPropertyW reads the instance key's values: SPDRP_DEVICEDESC,
// HARDWAREID, COMPATIBLEIDS, SERVICE, CLASS, CLASSGUID, DRIVER, CONFIGFLAGS, MFG, FRIENDLYNAME,
// LOCATION_INFORMATION, UPPERFILTERS, LOWERFILTERS; SPDRP_ENUMERATOR_NAME is the first part of the
// instance id. A property the device does not have: ERROR_INVALID_DATA; a code past the last
// property: ERROR_INVALID_REG_PROPERTY; a buffer too small: ERROR_INSUFFICIENT_BUFFER with
// RequiredSize in bytes.
//
// Changing a device's state as the device manager does: SetupDiSetClassInstallParamsW keeps an
// SP_PROPCHANGE_PARAMS for the device (DeviceInfoData) or for the set (null: the devices that
// have none of their own), and SetupDiCallClassInstaller(DIF_PROPERTYCHANGE) applies it:
// DICS_DISABLE removes the device from use (it stays in the tree, disabled), DICS_ENABLE builds
// and starts its stack again, DICS_PROPCHANGE does both, restarting the stack. Only administrators
// may (ERROR_ACCESS_DENIED); a driver's or a program's veto of the removal gives
// ERROR_NOT_DISABLEABLE; no parameters given: ERROR_NO_CLASSINSTALL_PARAMS. Another function than
// DIF_PROPERTYCHANGE: ERROR_DI_DO_DEFAULT (nothing is done for it here).
// SetupDiGetDeviceInstallParamsW gives the device's install parameters (no flags: a change never
// waits for a restart of the computer).
#pragma once

#include <cstddef>

#include "../../base/guid.h"
#include "../../base/windows_types.h"
#include "../cfgmgr32/config_manager.h"

typedef PVOID HDEVINFO;
typedef struct HWND__* HWND;

#define DIGCF_DEFAULT 0x00000001
#define DIGCF_PRESENT 0x00000002
#define DIGCF_ALLCLASSES 0x00000004
#define DIGCF_PROFILE 0x00000008
#define DIGCF_DEVICEINTERFACE 0x00000010

#define SPINT_ACTIVE 0x00000001
#define SPINT_DEFAULT 0x00000002
#define SPINT_REMOVED 0x00000004

#define SPDRP_DEVICEDESC 0x00000000
#define SPDRP_HARDWAREID 0x00000001
#define SPDRP_COMPATIBLEIDS 0x00000002
#define SPDRP_SERVICE 0x00000004
#define SPDRP_CLASS 0x00000007
#define SPDRP_CLASSGUID 0x00000008
#define SPDRP_DRIVER 0x00000009
#define SPDRP_CONFIGFLAGS 0x0000000A
#define SPDRP_MFG 0x0000000B
#define SPDRP_FRIENDLYNAME 0x0000000C
#define SPDRP_LOCATION_INFORMATION 0x0000000D
#define SPDRP_PHYSICAL_DEVICE_OBJECT_NAME 0x0000000E
#define SPDRP_UPPERFILTERS 0x00000011
#define SPDRP_LOWERFILTERS 0x00000012
#define SPDRP_ENUMERATOR_NAME 0x00000016
#define SPDRP_MAXIMUM_PROPERTY 0x00000025

typedef struct _SP_DEVINFO_DATA {
  DWORD cbSize;
  GUID ClassGuid;
  DWORD DevInst;
  ULONG_PTR Reserved;
} SP_DEVINFO_DATA, *PSP_DEVINFO_DATA;

typedef struct _SP_DEVICE_INTERFACE_DATA {
  DWORD cbSize;
  GUID InterfaceClassGuid;
  DWORD Flags;
  ULONG_PTR Reserved;
} SP_DEVICE_INTERFACE_DATA, *PSP_DEVICE_INTERFACE_DATA;

typedef struct _SP_DEVICE_INTERFACE_DETAIL_DATA_W {
  DWORD cbSize;
  WCHAR DevicePath[1];
} SP_DEVICE_INTERFACE_DETAIL_DATA_W, *PSP_DEVICE_INTERFACE_DETAIL_DATA_W;

// Setup's own errors.
#define ERROR_NO_SUCH_DEVINST 0xE000020Bu
#define ERROR_DI_DO_DEFAULT 0xE000020Eu
#define ERROR_NO_CLASSINSTALL_PARAMS 0xE0000215u
#define ERROR_NOT_DISABLEABLE 0xE0000231u

typedef UINT DI_FUNCTION;
#define DIF_PROPERTYCHANGE 0x00000012
#define DICS_ENABLE 0x00000001
#define DICS_DISABLE 0x00000002
#define DICS_PROPCHANGE 0x00000003
#define DICS_FLAG_GLOBAL 0x00000001
#define DICS_FLAG_CONFIGSPECIFIC 0x00000002
#define DI_NEEDRESTART 0x00000080
#define DI_NEEDREBOOT 0x00000100

typedef struct _SP_CLASSINSTALL_HEADER {
  DWORD cbSize;
  DI_FUNCTION InstallFunction;
} SP_CLASSINSTALL_HEADER, *PSP_CLASSINSTALL_HEADER;

typedef struct _SP_PROPCHANGE_PARAMS {
  SP_CLASSINSTALL_HEADER ClassInstallHeader;
  DWORD StateChange;
  DWORD Scope;
  DWORD HwProfile;
} SP_PROPCHANGE_PARAMS, *PSP_PROPCHANGE_PARAMS;

typedef struct _SP_DEVINSTALL_PARAMS_W {
  DWORD cbSize;
  DWORD Flags;
  DWORD FlagsEx;
  HWND hwndParent;
  PVOID InstallMsgHandler;
  PVOID InstallMsgHandlerContext;
  PVOID FileQueue;
  ULONG_PTR ClassInstallReserved;
  DWORD Reserved;
  WCHAR DriverPath[260];
} SP_DEVINSTALL_PARAMS_W, *PSP_DEVINSTALL_PARAMS_W;

static_assert(sizeof(SP_CLASSINSTALL_HEADER) == 8 && sizeof(SP_PROPCHANGE_PARAMS) == 20);
#ifdef _WIN64
static_assert(sizeof(SP_DEVINSTALL_PARAMS_W) == 584 && offsetof(SP_DEVINSTALL_PARAMS_W, DriverPath) == 60);
static_assert(sizeof(SP_DEVINFO_DATA) == 32 && offsetof(SP_DEVINFO_DATA, DevInst) == 20 &&
              offsetof(SP_DEVINFO_DATA, Reserved) == 24);
static_assert(sizeof(SP_DEVICE_INTERFACE_DATA) == 32 && offsetof(SP_DEVICE_INTERFACE_DATA, Flags) == 20);
#else
static_assert(sizeof(SP_DEVINSTALL_PARAMS_W) == 556 && offsetof(SP_DEVINSTALL_PARAMS_W, DriverPath) == 36);
static_assert(sizeof(SP_DEVINFO_DATA) == 28 && offsetof(SP_DEVINFO_DATA, DevInst) == 20 &&
              offsetof(SP_DEVINFO_DATA, Reserved) == 24);
static_assert(sizeof(SP_DEVICE_INTERFACE_DATA) == 28 && offsetof(SP_DEVICE_INTERFACE_DATA, Flags) == 20);
#endif
static_assert(sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W) == 8 && offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_W, DevicePath) == 4);

extern "C" {
HDEVINFO WINAPI SetupDiGetClassDevsW(const GUID* ClassGuid, PCWSTR Enumerator, HWND hwndParent, DWORD Flags);
BOOL WINAPI SetupDiDestroyDeviceInfoList(HDEVINFO DeviceInfoSet);
BOOL WINAPI SetupDiEnumDeviceInfo(HDEVINFO DeviceInfoSet, DWORD MemberIndex, PSP_DEVINFO_DATA DeviceInfoData);
// DeviceInfoData (optional) limits the enumeration to that device's interfaces.
BOOL WINAPI SetupDiEnumDeviceInterfaces(HDEVINFO DeviceInfoSet, PSP_DEVINFO_DATA DeviceInfoData, const GUID* InterfaceClassGuid,
                                 DWORD MemberIndex, PSP_DEVICE_INTERFACE_DATA DeviceInterfaceData);
BOOL WINAPI SetupDiGetDeviceInterfaceDetailW(HDEVINFO DeviceInfoSet, PSP_DEVICE_INTERFACE_DATA DeviceInterfaceData,
                                      PSP_DEVICE_INTERFACE_DETAIL_DATA_W DeviceInterfaceDetailData,
                                      DWORD DeviceInterfaceDetailDataSize, PDWORD RequiredSize,
                                      PSP_DEVINFO_DATA DeviceInfoData);
BOOL WINAPI SetupDiGetDeviceRegistryPropertyW(HDEVINFO DeviceInfoSet, PSP_DEVINFO_DATA DeviceInfoData, DWORD Property,
                                       PDWORD PropertyRegDataType, PBYTE PropertyBuffer, DWORD PropertyBufferSize,
                                       PDWORD RequiredSize);
BOOL WINAPI SetupDiSetClassInstallParamsW(HDEVINFO DeviceInfoSet, PSP_DEVINFO_DATA DeviceInfoData,
                                   PSP_CLASSINSTALL_HEADER ClassInstallParams, DWORD ClassInstallParamsSize);
BOOL WINAPI SetupDiCallClassInstaller(DI_FUNCTION InstallFunction, HDEVINFO DeviceInfoSet, PSP_DEVINFO_DATA DeviceInfoData);
BOOL WINAPI SetupDiGetDeviceInstallParamsW(HDEVINFO DeviceInfoSet, PSP_DEVINFO_DATA DeviceInfoData,
                                    PSP_DEVINSTALL_PARAMS_W DeviceInstallParams);
}
