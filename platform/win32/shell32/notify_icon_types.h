// The notification area's structure and constants, with their Windows layouts and values. The
// station's recorder (user32/notification_area.h) and shell32's Shell_NotifyIconW both use them.
#pragma once

#include "../user32/user32_types.h"

typedef struct _NOTIFYICONDATAW {
  DWORD cbSize;
  HWND hWnd;
  UINT uID;
  UINT uFlags;
  UINT uCallbackMessage;
  HICON hIcon;
  WCHAR szTip[128];
  DWORD dwState;
  DWORD dwStateMask;
  WCHAR szInfo[256];
  union {
    UINT uTimeout;
    UINT uVersion;
  };
  WCHAR szInfoTitle[64];
  DWORD dwInfoFlags;
  GUID guidItem;
  HICON hBalloonIcon;
} NOTIFYICONDATAW, *PNOTIFYICONDATAW;

// The sizes Windows accepts in cbSize: each older layout ends where a later one added fields.
#define NOTIFYICONDATAW_V1_SIZE FIELD_OFFSET(NOTIFYICONDATAW, szTip[64])
#define NOTIFYICONDATAW_V2_SIZE FIELD_OFFSET(NOTIFYICONDATAW, guidItem)
#define NOTIFYICONDATAW_V3_SIZE FIELD_OFFSET(NOTIFYICONDATAW, hBalloonIcon)

#ifdef _WIN64
static_assert(sizeof(NOTIFYICONDATAW) == 976 && offsetof(NOTIFYICONDATAW, szTip) == 40 &&
              offsetof(NOTIFYICONDATAW, dwState) == 296 && offsetof(NOTIFYICONDATAW, szInfo) == 304 &&
              offsetof(NOTIFYICONDATAW, uVersion) == 816 && offsetof(NOTIFYICONDATAW, szInfoTitle) == 820 &&
              offsetof(NOTIFYICONDATAW, dwInfoFlags) == 948 && offsetof(NOTIFYICONDATAW, guidItem) == 952 &&
              offsetof(NOTIFYICONDATAW, hBalloonIcon) == 968);
static_assert(NOTIFYICONDATAW_V1_SIZE == 168 && NOTIFYICONDATAW_V2_SIZE == 952 && NOTIFYICONDATAW_V3_SIZE == 968);
#else
static_assert(sizeof(NOTIFYICONDATAW) == 956 && offsetof(NOTIFYICONDATAW, szTip) == 24 &&
              offsetof(NOTIFYICONDATAW, dwState) == 280 && offsetof(NOTIFYICONDATAW, szInfo) == 288 &&
              offsetof(NOTIFYICONDATAW, uVersion) == 800 && offsetof(NOTIFYICONDATAW, szInfoTitle) == 804 &&
              offsetof(NOTIFYICONDATAW, dwInfoFlags) == 932 && offsetof(NOTIFYICONDATAW, guidItem) == 936 &&
              offsetof(NOTIFYICONDATAW, hBalloonIcon) == 952);
static_assert(NOTIFYICONDATAW_V1_SIZE == 152 && NOTIFYICONDATAW_V2_SIZE == 936 && NOTIFYICONDATAW_V3_SIZE == 952);
#endif

// Shell_NotifyIconW messages.
constexpr DWORD NIM_ADD = 0x00000000;
constexpr DWORD NIM_MODIFY = 0x00000001;
constexpr DWORD NIM_DELETE = 0x00000002;
constexpr DWORD NIM_SETFOCUS = 0x00000003;
constexpr DWORD NIM_SETVERSION = 0x00000004;

// Which fields of NOTIFYICONDATAW a call sets.
constexpr UINT NIF_MESSAGE = 0x00000001;
constexpr UINT NIF_ICON = 0x00000002;
constexpr UINT NIF_TIP = 0x00000004;
constexpr UINT NIF_STATE = 0x00000008;
constexpr UINT NIF_INFO = 0x00000010;
constexpr UINT NIF_GUID = 0x00000020;
constexpr UINT NIF_REALTIME = 0x00000040;
constexpr UINT NIF_SHOWTIP = 0x00000080;

constexpr DWORD NIS_HIDDEN = 0x00000001;
constexpr DWORD NIS_SHAREDICON = 0x00000002;

// Balloon flags (dwInfoFlags).
constexpr DWORD NIIF_NONE = 0x00000000;
constexpr DWORD NIIF_INFO = 0x00000001;
constexpr DWORD NIIF_WARNING = 0x00000002;
constexpr DWORD NIIF_ERROR = 0x00000003;
constexpr DWORD NIIF_USER = 0x00000004;
constexpr DWORD NIIF_NOSOUND = 0x00000010;
constexpr DWORD NIIF_LARGE_ICON = 0x00000020;
constexpr DWORD NIIF_RESPECT_QUIET_TIME = 0x00000080;

// uVersion values of NIM_SETVERSION.
constexpr UINT NOTIFYICON_VERSION = 3;
constexpr UINT NOTIFYICON_VERSION_4 = 4;

// Callback events besides the mouse messages.
constexpr UINT NIN_SELECT = WM_USER + 0;
constexpr UINT NIN_KEYSELECT = WM_USER + 1;
constexpr UINT NIN_BALLOONSHOW = WM_USER + 2;
constexpr UINT NIN_BALLOONHIDE = WM_USER + 3;
constexpr UINT NIN_BALLOONTIMEOUT = WM_USER + 4;
constexpr UINT NIN_BALLOONUSERCLICK = WM_USER + 5;
constexpr UINT NIN_POPUPOPEN = WM_USER + 6;
constexpr UINT NIN_POPUPCLOSE = WM_USER + 7;
