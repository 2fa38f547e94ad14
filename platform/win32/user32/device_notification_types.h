// Device-change broadcasts: the WM_DEVICECHANGE event codes, the broadcast structures a receiver
// finds behind lParam (device interface, file handle, volume), the RegisterDeviceNotificationW
// recipient kinds and the answer that denies a removal, with their x64 layouts and Windows values.
#pragma once

#include <cstddef>

#include "user32_types.h"

typedef PVOID HDEVNOTIFY;
typedef HDEVNOTIFY* PHDEVNOTIFY;

// WM_DEVICECHANGE events (wParam).
constexpr UINT DBT_DEVICEARRIVAL = 0x8000;
constexpr UINT DBT_DEVICEQUERYREMOVE = 0x8001;
constexpr UINT DBT_DEVICEQUERYREMOVEFAILED = 0x8002;
constexpr UINT DBT_DEVICEREMOVEPENDING = 0x8003;
constexpr UINT DBT_DEVICEREMOVECOMPLETE = 0x8004;

// Broadcast device types (dbch_devicetype).
constexpr DWORD DBT_DEVTYP_OEM = 0x00000000;
constexpr DWORD DBT_DEVTYP_VOLUME = 0x00000002;
constexpr DWORD DBT_DEVTYP_PORT = 0x00000003;
constexpr DWORD DBT_DEVTYP_DEVICEINTERFACE = 0x00000005;
constexpr DWORD DBT_DEVTYP_HANDLE = 0x00000006;

// Volume flags (dbcv_flags).
constexpr WORD DBTF_MEDIA = 0x0001;
constexpr WORD DBTF_NET = 0x0002;

// The answer to a query (DBT_DEVICEQUERYREMOVE, PBT_APMQUERYSUSPEND) that refuses it.
constexpr LRESULT BROADCAST_QUERY_DENY = 0x424D5144;

// RegisterDeviceNotificationW flags: what the recipient is.
constexpr DWORD DEVICE_NOTIFY_WINDOW_HANDLE = 0x00000000;
constexpr DWORD DEVICE_NOTIFY_SERVICE_HANDLE = 0x00000001;
constexpr DWORD DEVICE_NOTIFY_ALL_INTERFACE_CLASSES = 0x00000004;

typedef struct _DEV_BROADCAST_HDR {
  DWORD dbch_size;
  DWORD dbch_devicetype;
  DWORD dbch_reserved;
} DEV_BROADCAST_HDR, *PDEV_BROADCAST_HDR;

// A device interface: its class and, in a broadcast, its symbolic link ("\\?\..."), NUL-ended,
// which makes the structure as long as dbcc_size says.
typedef struct _DEV_BROADCAST_DEVICEINTERFACE_W {
  DWORD dbcc_size;
  DWORD dbcc_devicetype;
  DWORD dbcc_reserved;
  GUID dbcc_classguid;
  WCHAR dbcc_name[1];
} DEV_BROADCAST_DEVICEINTERFACE_W, *PDEV_BROADCAST_DEVICEINTERFACE_W;

// The device behind an open file handle. In a broadcast, dbch_handle is the handle the recipient
// registered and dbch_hdevnotify its registration; the remaining members describe custom events,
// which are never sent here (they are zero).
typedef struct _DEV_BROADCAST_HANDLE {
  DWORD dbch_size;
  DWORD dbch_devicetype;
  DWORD dbch_reserved;
  HANDLE dbch_handle;
  HDEVNOTIFY dbch_hdevnotify;
  GUID dbch_eventguid;
  LONG dbch_nameoffset;
  BYTE dbch_data[1];
} DEV_BROADCAST_HANDLE, *PDEV_BROADCAST_HANDLE;

// Drive letters that arrived or left: bit 0 is A:, bit 25 is Z:.
typedef struct _DEV_BROADCAST_VOLUME {
  DWORD dbcv_size;
  DWORD dbcv_devicetype;
  DWORD dbcv_reserved;
  DWORD dbcv_unitmask;
  WORD dbcv_flags;
} DEV_BROADCAST_VOLUME, *PDEV_BROADCAST_VOLUME;

static_assert(sizeof(DEV_BROADCAST_HDR) == 12);
static_assert(sizeof(DEV_BROADCAST_DEVICEINTERFACE_W) == 32 &&
              offsetof(DEV_BROADCAST_DEVICEINTERFACE_W, dbcc_classguid) == 12 &&
              offsetof(DEV_BROADCAST_DEVICEINTERFACE_W, dbcc_name) == 28);
#ifdef _WIN64
static_assert(sizeof(DEV_BROADCAST_HANDLE) == 56 && offsetof(DEV_BROADCAST_HANDLE, dbch_handle) == 16 &&
              offsetof(DEV_BROADCAST_HANDLE, dbch_hdevnotify) == 24 &&
              offsetof(DEV_BROADCAST_HANDLE, dbch_eventguid) == 32 &&
              offsetof(DEV_BROADCAST_HANDLE, dbch_nameoffset) == 48 &&
              offsetof(DEV_BROADCAST_HANDLE, dbch_data) == 52);
#endif
static_assert(sizeof(DEV_BROADCAST_VOLUME) == 20 && offsetof(DEV_BROADCAST_VOLUME, dbcv_unitmask) == 12 &&
              offsetof(DEV_BROADCAST_VOLUME, dbcv_flags) == 16);
