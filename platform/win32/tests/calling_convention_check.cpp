// Compile-time checks, for the 32-bit build, that the Win32 functions, their callback types and COM
// methods carry the calling convention Windows gives them. A function whose declaration lost its
// WINAPI still builds, links and runs for direct callers; only a caller that found it with
// GetProcAddress, or took it through a pointer type of the other convention, breaks, by a stack
// that is off by the arguments' size after the call. On x64 there is one convention and nothing to
// check, so this file builds in the 32-bit tree only.
#include <windows.h>
#include <cfgmgr32.h>
#include <commctrl.h>
#include <gdiplus.h>
#include <hidsdi.h>
#include <objbase.h>
#include <ole2.h>
#include <powrprof.h>
#include <setupapi.h>
#include <shellapi.h>
#include <shlobj.h>
#include <shlwapi.h>
#include <strsafe.h>
#include <winsock2.h>
#include <winsvc.h>
#include <ws2tcpip.h>
#include <wtsapi32.h>

#include "platform/base/tests/calling_convention_traits.h"
#include "platform/win32/advapi32/service_program.h"
#include "platform/win32/kernel32/status_mapping.h"

#include <type_traits>

#if !defined(__i386__)
#error "the calling-convention checks belong to the 32-bit build"
#endif

namespace {

using platform::calling_convention_traits::AllStdcall;
using platform::calling_convention_traits::IsStdcall;

// The exports the system's code takes with GetProcAddress, as the pointer types it casts them to.
static_assert(std::is_same_v<decltype(&CancelIoEx), BOOL(WINAPI*)(HANDLE, LPOVERLAPPED)>);
static_assert(std::is_same_v<decltype(&GetAddrInfoW), INT(WINAPI*)(PCWSTR, PCWSTR, const ADDRINFOW*, PADDRINFOW*)>);
static_assert(
    std::is_same_v<decltype(&GetNameInfoW), INT(WINAPI*)(const SOCKADDR*, int, PWCHAR, DWORD, PWCHAR, DWORD, INT)>);
static_assert(std::is_same_v<decltype(&FreeAddrInfoW), void(WINAPI*)(PADDRINFOW)>);
static_assert(std::is_same_v<decltype(&FileIconInit), BOOL(WINAPI*)(BOOL)>);
static_assert(std::is_same_v<decltype(&Shell_GetImageLists), BOOL(WINAPI*)(HIMAGELIST*, HIMAGELIST*)>);
static_assert(AllStdcall(&CheckTokenMembership, &GetVersionExW, &GetPhysicalCursorPos, &GetPointerDevices,
                         &NtUserSetDisplayMapping, &QueryDisplayConfig, &GetDisplayConfigBufferSizes,
                         &DisplayConfigGetDeviceInfo, &SetDisplayConfig, &PowerGetActiveScheme, &PowerEnumerate,
                         &HidD_GetHidGuid, &HidD_GetAttributes, &HidP_GetCaps));

// A few functions of each library.
static_assert(AllStdcall(&CreateFileW, &ReadFile, &DeviceIoControl, &WaitForSingleObject, &CreateThread, &Sleep,
                         &GetTickCount, &lstrlenW, &MultiByteToWideChar, &GlobalAlloc, &FileTimeToSystemTime,
                         &LoadLibraryW, &GetProcAddress, &GetLastError, &RtlNtStatusToDosError));
static_assert(AllStdcall(&RegOpenKeyExW, &RegQueryValueExW, &OpenSCManagerW, &StartServiceCtrlDispatcherW,
                         &SetServiceStatus, &OpenProcessToken));
static_assert(AllStdcall(&CreateWindowExW, &SendMessageW, &PostMessageW, &GetMessageW, &DispatchMessageW,
                         &DefWindowProcW, &DialogBoxParamW, &DefDlgProcW, &SetWindowsHookExW, &CallNextHookEx,
                         &SetTimer, &EnumWindows, &IsRectEmpty, &GetSystemMetrics, &OpenClipboard, &TrackPopupMenu,
                         &MessageBoxW, &RegisterDeviceNotificationW, &SendInput, &EnumDisplayMonitors));
static_assert(AllStdcall(&BitBlt, &SelectObject, &CreateDIBSection, &GetDeviceCaps, &AlphaBlend, &GradientFill,
                         &TextOutW, &DeleteObject));
static_assert(AllStdcall(&Gdiplus::GdiplusStartup, &GdipCreateFromHDC, &GdipDrawImageRectI));
static_assert(AllStdcall(&PathFileExistsW, &SHCreateMemStream));
static_assert(AllStdcall(&InitCommonControlsEx, &ImageList_Create, &ImageList_Add, &ImageList_Draw, &ImageList_Destroy,
                         &CreateStatusWindowW));
static_assert(AllStdcall(&ShellExecuteExW, &ShellExecuteW, &SHGetFileInfoW, &Shell_NotifyIconW, &DragQueryFileW,
                         &DragFinish, &CommandLineToArgvW, &SHChangeNotify, &SHParseDisplayName, &ILFree,
                         &SHGetKnownFolderPath));
static_assert(AllStdcall(&CoInitializeEx, &CoCreateInstance, &OleInitialize, &OleSetClipboard, &DoDragDrop,
                         &CoTaskMemFree, &StringFromGUID2, &CreateStreamOnHGlobal, &DllGetClassObject));
static_assert(AllStdcall(&SetupDiGetClassDevsW, &CM_Get_Parent, &WTSQueryUserToken, &WTSRegisterSessionNotification,
                         &WSAStartup, &closesocket, &ioctlsocket, &StringCchCopyW));
// Winsock's socket functions share their names with the host's; the casts pick Winsock's.
static_assert(IsStdcall(static_cast<SOCKET(WINAPI*)(int, int, int)>(&socket)) &&
              IsStdcall(static_cast<int(WINAPI*)(SOCKET, char*, int, int)>(&recv)));

// Callback types and COM methods.
static_assert(AllStdcall(PFNLVCOMPARE{}, WNDPROC{}, DLGPROC{}, HOOKPROC{}, TIMERPROC{}, WNDENUMPROC{}, MONITORENUMPROC{},
                         PROPENUMPROCW{}, LPTHREAD_START_ROUTINE{}, FARPROC{}, LPHANDLER_FUNCTION_EX{},
                         LPSERVICE_MAIN_FUNCTIONW{}));
static_assert(AllStdcall(&IUnknown::QueryInterface, &IClassFactory::CreateInstance, &IDataObject::GetData,
                         &IDropTarget::Drop, &IStream::Read));

// Variadic functions stay cdecl, the one convention they can have.
static_assert(std::is_same_v<decltype(&StringCchPrintfW), HRESULT (*)(LPWSTR, size_t, LPCWSTR, ...)>);

}  // namespace
