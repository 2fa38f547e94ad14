// The system calls of a program process: each one's arguments go to the kernel process as they
// are (pointers included: the kernel reads and writes the program's memory itself), except the
// calls about the program's own threads, which run here.
#include <unistd.h>

#include <type_traits>

#include "../../kernel/driver_loader.h"
#include "../../kernel/file_share_syscalls.h"
#include "../../kernel/pnp_syscalls.h"
#include "../../kernel/power_syscalls.h"
#include "../../kernel/process_syscalls.h"
#include "../../kernel/registry_key_syscalls.h"
#include "../../kernel/section_syscalls.h"
#include "../../kernel/sync_syscalls.h"
#include "../../kernel/syscall.h"
#include "../../kernel/token_syscalls.h"
#include "../user32/hook_calls.h"
#include "../user32/clipboard_calls.h"
#include "../user32/input_calls.h"
#include "../user32/window_station_calls.h"
#include "../user32/window_surface_calls.h"
#include "../user32/desktop_parameter_calls.h"
#include "../user32/display_calls.h"
#include "../user32/menu_calls.h"
#include "../user32/message_box_calls.h"
#include "../user32/notify_icon_calls.h"
#include "../advapi32/service_calls.h"
#include "syscall_client.h"

namespace {

using platform::syscall_wire::Number;
using platform::syscall_wire::Request;

template <typename T>
uint64_t Word(T value) {
  if constexpr (std::is_pointer_v<T>)
    return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(value));
  else if constexpr (std::is_same_v<T, std::nullptr_t>)
    return 0;
  else
    return static_cast<uint64_t>(value);
}

template <typename... Args>
NTSTATUS Call(Number number, Args... args) {
  static_assert(sizeof...(Args) <= platform::syscall_wire::kMaxArguments);
  Request request{};
  request.number = number;
  uint64_t words[] = {Word(args)..., 0};
  for (size_t i = 0; i < sizeof...(Args); ++i) request.args[i] = words[i];
  return platform::ntdll::Exchange(request).status;
}

}  // namespace

extern "C" {

NTSTATUS NTAPI NtCreateFile(PHANDLE a, ACCESS_MASK b, POBJECT_ATTRIBUTES c, PIO_STATUS_BLOCK d, PLARGE_INTEGER e,
                            ULONG f, ULONG g, ULONG h, ULONG i, PVOID j, ULONG k) {
  return Call(Number::NtCreateFile, a, b, c, d, e, f, g, h, i, j, k);
}
NTSTATUS NTAPI NtOpenFile(PHANDLE a, ACCESS_MASK b, POBJECT_ATTRIBUTES c, PIO_STATUS_BLOCK d, ULONG e, ULONG f) {
  return Call(Number::NtOpenFile, a, b, c, d, e, f);
}
NTSTATUS NTAPI NtReadFile(HANDLE a, HANDLE b, PIO_APC_ROUTINE c, PVOID d, PIO_STATUS_BLOCK e, PVOID f, ULONG g,
                          PLARGE_INTEGER h, PULONG i) {
  return Call(Number::NtReadFile, a, b, c, d, e, f, g, h, i);
}
NTSTATUS NTAPI NtWriteFile(HANDLE a, HANDLE b, PIO_APC_ROUTINE c, PVOID d, PIO_STATUS_BLOCK e, PVOID f, ULONG g,
                           PLARGE_INTEGER h, PULONG i) {
  return Call(Number::NtWriteFile, a, b, c, d, e, f, g, h, i);
}
NTSTATUS NTAPI NtDeviceIoControlFile(HANDLE a, HANDLE b, PIO_APC_ROUTINE c, PVOID d, PIO_STATUS_BLOCK e, ULONG f,
                                     PVOID g, ULONG h, PVOID i, ULONG j) {
  return Call(Number::NtDeviceIoControlFile, a, b, c, d, e, f, g, h, i, j);
}
NTSTATUS NTAPI NtCancelIoFile(HANDLE a, PIO_STATUS_BLOCK b) { return Call(Number::NtCancelIoFile, a, b); }
NTSTATUS NTAPI NtCancelIoFileEx(HANDLE a, PIO_STATUS_BLOCK b, PIO_STATUS_BLOCK c) {
  return Call(Number::NtCancelIoFileEx, a, b, c);
}
NTSTATUS NTAPI NtClose(HANDLE a) { return Call(Number::NtClose, a); }
NTSTATUS NTAPI NtAddFileShare(const FILE_SHARE_KEY* a, ACCESS_MASK b, ULONG c) {
  return Call(Number::NtAddFileShare, a, b, c);
}
NTSTATUS NTAPI NtRemoveFileShare(const FILE_SHARE_KEY* a, ACCESS_MASK b, ULONG c) {
  return Call(Number::NtRemoveFileShare, a, b, c);
}
NTSTATUS NTAPI NtCheckFileShare(const FILE_SHARE_KEY* a, ACCESS_MASK b, ULONG c) {
  return Call(Number::NtCheckFileShare, a, b, c);
}
NTSTATUS NTAPI NtDeleteFileShare(const FILE_SHARE_KEY* a, const char* b, ULONG c) {
  return Call(Number::NtDeleteFileShare, a, b, c);
}

NTSTATUS NTAPI NtCreateEvent(PHANDLE a, ACCESS_MASK b, POBJECT_ATTRIBUTES c, EVENT_TYPE d, BOOLEAN e) {
  return Call(Number::NtCreateEvent, a, b, c, d, e);
}
NTSTATUS NTAPI NtOpenEvent(PHANDLE a, ACCESS_MASK b, POBJECT_ATTRIBUTES c) {
  return Call(Number::NtOpenEvent, a, b, c);
}
NTSTATUS NTAPI NtSetEvent(HANDLE a, PLONG b) { return Call(Number::NtSetEvent, a, b); }
NTSTATUS NTAPI NtResetEvent(HANDLE a, PLONG b) { return Call(Number::NtResetEvent, a, b); }
NTSTATUS NTAPI NtWaitForSingleObject(HANDLE a, BOOLEAN b, PLARGE_INTEGER c) {
  return Call(Number::NtWaitForSingleObject, a, b, c);
}
NTSTATUS NTAPI NtWaitForMultipleObjects(ULONG a, PHANDLE b, WAIT_TYPE c, BOOLEAN d, PLARGE_INTEGER e) {
  return Call(Number::NtWaitForMultipleObjects, a, b, c, d, e);
}
NTSTATUS NTAPI NtCreateMutant(PHANDLE a, ACCESS_MASK b, POBJECT_ATTRIBUTES c, BOOLEAN d) {
  return Call(Number::NtCreateMutant, a, b, c, d);
}
NTSTATUS NTAPI NtOpenMutant(PHANDLE a, ACCESS_MASK b, POBJECT_ATTRIBUTES c) {
  return Call(Number::NtOpenMutant, a, b, c);
}
NTSTATUS NTAPI NtReleaseMutant(HANDLE a, PLONG b) { return Call(Number::NtReleaseMutant, a, b); }
NTSTATUS NTAPI NtCreateSemaphore(PHANDLE a, ACCESS_MASK b, POBJECT_ATTRIBUTES c, LONG d, LONG e) {
  return Call(Number::NtCreateSemaphore, a, b, c, d, e);
}
NTSTATUS NTAPI NtOpenSemaphore(PHANDLE a, ACCESS_MASK b, POBJECT_ATTRIBUTES c) {
  return Call(Number::NtOpenSemaphore, a, b, c);
}
NTSTATUS NTAPI NtReleaseSemaphore(HANDLE a, LONG b, PLONG c) { return Call(Number::NtReleaseSemaphore, a, b, c); }
NTSTATUS NTAPI NtQueryInformationThread(HANDLE a, THREADINFOCLASS b, PVOID c, ULONG d, PULONG e) {
  return Call(Number::NtQueryInformationThread, a, b, c, d, e);
}

// A program's threads run in its own process; the kernel learns of them through their connections.
NTSTATUS NTAPI NtCreateThreadEx(PHANDLE ThreadHandle, ACCESS_MASK, POBJECT_ATTRIBUTES, HANDLE ProcessHandle,
                                PVOID StartRoutine, PVOID Argument, ULONG CreateFlags, SIZE_T, SIZE_T, SIZE_T,
                                PPS_ATTRIBUTE_LIST AttributeList) {
  bool currentProcess = ProcessHandle == nullptr || ProcessHandle == NtCurrentProcess();
  if (ThreadHandle == nullptr || StartRoutine == nullptr || !currentProcess || CreateFlags != 0 ||
      !ThreadAttributesValid(AttributeList))
    return STATUS_INVALID_PARAMETER;
  void* handle = nullptr;
  uint64_t threadId = 0;
  NTSTATUS status = platform::ntdll::StartThread(reinterpret_cast<platform::ntdll::ThreadStart>(StartRoutine),
                                                 Argument, &handle, &threadId);
  if (!NT_SUCCESS(status)) return status;
  *ThreadHandle = handle;
  GiveThreadAttributes(AttributeList, CLIENT_ID{reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(getpid())),
                                                reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(threadId))});
  return status;
}
NTSTATUS NTAPI NtTerminateThread(HANDLE ThreadHandle, NTSTATUS ExitStatus) {
  if (ThreadHandle != NtCurrentThread()) return STATUS_ACCESS_DENIED;
  platform::ntdll::ExitThisThread(ExitStatus);
}

NTSTATUS NTAPI NtOpenKey(PHANDLE a, ACCESS_MASK b, POBJECT_ATTRIBUTES c) { return Call(Number::NtOpenKey, a, b, c); }
NTSTATUS NTAPI NtCreateKey(PHANDLE a, ACCESS_MASK b, POBJECT_ATTRIBUTES c, ULONG d, PUNICODE_STRING e, ULONG f,
                           PULONG g) {
  return Call(Number::NtCreateKey, a, b, c, d, e, f, g);
}
NTSTATUS NTAPI NtQueryValueKey(HANDLE a, PUNICODE_STRING b, KEY_VALUE_INFORMATION_CLASS c, PVOID d, ULONG e, PULONG f) {
  return Call(Number::NtQueryValueKey, a, b, c, d, e, f);
}
NTSTATUS NTAPI NtSetValueKey(HANDLE a, PUNICODE_STRING b, ULONG c, ULONG d, PVOID e, ULONG f) {
  return Call(Number::NtSetValueKey, a, b, c, d, e, f);
}
NTSTATUS NTAPI NtDeleteValueKey(HANDLE a, PUNICODE_STRING b) { return Call(Number::NtDeleteValueKey, a, b); }
NTSTATUS NTAPI NtEnumerateKey(HANDLE a, ULONG b, KEY_INFORMATION_CLASS c, PVOID d, ULONG e, PULONG f) {
  return Call(Number::NtEnumerateKey, a, b, c, d, e, f);
}
NTSTATUS NTAPI NtEnumerateValueKey(HANDLE a, ULONG b, KEY_VALUE_INFORMATION_CLASS c, PVOID d, ULONG e, PULONG f) {
  return Call(Number::NtEnumerateValueKey, a, b, c, d, e, f);
}
NTSTATUS NTAPI NtFlushKey(HANDLE a) { return Call(Number::NtFlushKey, a); }
NTSTATUS NTAPI NtDeleteKey(HANDLE a) { return Call(Number::NtDeleteKey, a); }
NTSTATUS NTAPI NtLoadDriver(PUNICODE_STRING a) { return Call(Number::NtLoadDriver, a); }
NTSTATUS NTAPI NtUnloadDriver(PUNICODE_STRING a) { return Call(Number::NtUnloadDriver, a); }

NTSTATUS NTAPI NtGetDeviceInterfaceList(const GUID* a, const WCHAR* b, ULONG c, WCHAR* d, ULONG e, PULONG f) {
  return Call(Number::NtGetDeviceInterfaceList, a, b, c, d, e, f);
}
NTSTATUS NTAPI NtQueryDeviceInterface(const WCHAR* a, PPNP_INTERFACE_INFORMATION b) {
  return Call(Number::NtQueryDeviceInterface, a, b);
}
NTSTATUS NTAPI NtGetDeviceInstanceList(WCHAR* a, ULONG b, PULONG c) {
  return Call(Number::NtGetDeviceInstanceList, a, b, c);
}
NTSTATUS NTAPI NtGetParentDeviceInstance(const WCHAR* a, WCHAR* b, ULONG c, PULONG d) {
  return Call(Number::NtGetParentDeviceInstance, a, b, c, d);
}

NTSTATUS NTAPI NtSetDeviceInstanceState(const WCHAR* a, ULONG b) {
  return Call(Number::NtSetDeviceInstanceState, a, b);
}
NTSTATUS NTAPI NtCreatePlugPlayEventQueue(PULONG a) { return Call(Number::NtCreatePlugPlayEventQueue, a); }
NTSTATUS NTAPI NtClosePlugPlayEventQueue(ULONG a) { return Call(Number::NtClosePlugPlayEventQueue, a); }
NTSTATUS NTAPI NtAddPlugPlayInterfaceFilter(ULONG a, const GUID* b, PULONG c) {
  return Call(Number::NtAddPlugPlayInterfaceFilter, a, b, c);
}
NTSTATUS NTAPI NtAddPlugPlayHandleFilter(ULONG a, HANDLE b, PULONG c) {
  return Call(Number::NtAddPlugPlayHandleFilter, a, b, c);
}
NTSTATUS NTAPI NtRemovePlugPlayFilter(ULONG a, ULONG b) { return Call(Number::NtRemovePlugPlayFilter, a, b); }
NTSTATUS NTAPI NtGetPlugPlayEvent(ULONG a, PLARGE_INTEGER b, PPNP_USER_EVENT c) {
  return Call(Number::NtGetPlugPlayEvent, a, b, c);
}
NTSTATUS NTAPI NtAnswerPlugPlayEvent(ULONG a, ULONG b, BOOLEAN c) {
  return Call(Number::NtAnswerPlugPlayEvent, a, b, c);
}

NTSTATUS NTAPI NtCreatePowerEventQueue(PULONG a) { return Call(Number::NtCreatePowerEventQueue, a); }
NTSTATUS NTAPI NtClosePowerEventQueue(ULONG a) { return Call(Number::NtClosePowerEventQueue, a); }
NTSTATUS NTAPI NtGetPowerEvent(ULONG a, PLARGE_INTEGER b, PPOWER_USER_EVENT c) {
  return Call(Number::NtGetPowerEvent, a, b, c);
}
NTSTATUS NTAPI NtAnswerPowerEvent(ULONG a, ULONG b) { return Call(Number::NtAnswerPowerEvent, a, b); }

NTSTATUS NTAPI NtCreateUserProcess(PHANDLE a, PHANDLE b, PPROCESS_START_PARAMETERS c) {
  return Call(Number::NtCreateUserProcess, a, b, c);
}
NTSTATUS NTAPI NtOpenProcess(PHANDLE a, ACCESS_MASK b, POBJECT_ATTRIBUTES c, PCLIENT_ID d) {
  return Call(Number::NtOpenProcess, a, b, c, d);
}
NTSTATUS NTAPI NtTerminateProcess(HANDLE a, NTSTATUS b) { return Call(Number::NtTerminateProcess, a, b); }
NTSTATUS NTAPI NtQueryInformationProcess(HANDLE a, PROCESSINFOCLASS b, PVOID c, ULONG d, PULONG e) {
  return Call(Number::NtQueryInformationProcess, a, b, c, d, e);
}
NTSTATUS NTAPI NtSetInformationProcess(HANDLE a, PROCESSINFOCLASS b, PVOID c, ULONG d) {
  return Call(Number::NtSetInformationProcess, a, b, c, d);
}
NTSTATUS NTAPI NtSetInformationThread(HANDLE a, THREADINFOCLASS b, PVOID c, ULONG d) {
  return Call(Number::NtSetInformationThread, a, b, c, d);
}
NTSTATUS NTAPI NtWriteDebugOutput(const char* a, ULONG b) { return Call(Number::NtWriteDebugOutput, a, b); }

// The window station's calls.
NTSTATUS NtUserRegisterMessage(LPCWSTR a, UINT* b) { return Call(Number::NtUserRegisterMessage, a, b); }
NTSTATUS NtUserRegisterClass(const USER_CLASS_RECORD* a, ATOM* b) { return Call(Number::NtUserRegisterClass, a, b); }
NTSTATUS NtUserUnregisterClass(const USER_CLASS_NAME* a, HINSTANCE b) {
  return Call(Number::NtUserUnregisterClass, a, b);
}
NTSTATUS NtUserCreateWindow(const USER_WINDOW_CREATE* a, HWND* b) { return Call(Number::NtUserCreateWindow, a, b); }
NTSTATUS NtUserBeginDestroyWindow(HWND a, ULONG* b) { return Call(Number::NtUserBeginDestroyWindow, a, b); }
NTSTATUS NtUserRemoveWindow(HWND a) { return Call(Number::NtUserRemoveWindow, a); }
NTSTATUS NtUserQueryWindow(HWND a, USER_WINDOW_INFO* b) { return Call(Number::NtUserQueryWindow, a, b); }
NTSTATUS NtUserGetWindowLong(HWND a, INT b, LONG_PTR* c) { return Call(Number::NtUserGetWindowLong, a, b, c); }
NTSTATUS NtUserSetWindowLong(HWND a, INT b, LONG_PTR c, LONG_PTR* d) {
  return Call(Number::NtUserSetWindowLong, a, b, c, d);
}
NTSTATUS NtUserGetWindowText(HWND a, LPWSTR b, ULONG c, ULONG* d) { return Call(Number::NtUserGetWindowText, a, b, c, d); }
NTSTATUS NtUserSetWindowText(HWND a, LPCWSTR b) { return Call(Number::NtUserSetWindowText, a, b); }
NTSTATUS NtUserListWindows(ULONG a, HWND b, HWND* c, ULONG d, ULONG* e) {
  return Call(Number::NtUserListWindows, a, b, c, d, e);
}
NTSTATUS NtUserFindWindow(ULONG a, HWND b, HWND c, const USER_CLASS_NAME* d, LPCWSTR e, HWND* f) {
  return Call(Number::NtUserFindWindow, a, b, c, d, e, f);
}
NTSTATUS NtUserPostMessage(ULONG a, ULONG_PTR b, UINT c, WPARAM d, LPARAM e) {
  return Call(Number::NtUserPostMessage, a, b, c, d, e);
}
NTSTATUS NtUserSendMessage(const USER_SEND_REQUEST* a, USER_SEND_REPLY* b) { return Call(Number::NtUserSendMessage, a, b); }
NTSTATUS NtUserWaitSentAnswer(ULONGLONG a, USER_SEND_REPLY* b) { return Call(Number::NtUserWaitSentAnswer, a, b); }
NTSTATUS NtUserRetrieveMessage(const USER_RETRIEVE* a, USER_RETRIEVED* b) {
  return Call(Number::NtUserRetrieveMessage, a, b);
}
NTSTATUS NtUserTakeSentData(ULONGLONG a, PVOID b, ULONG c) { return Call(Number::NtUserTakeSentData, a, b, c); }
NTSTATUS NtUserAnswerSent(ULONGLONG a, ULONG b, LRESULT c) { return Call(Number::NtUserAnswerSent, a, b, c); }
NTSTATUS NtUserWatchQueue(HANDLE a, ULONG b, USER_WAKE_STATE* c) { return Call(Number::NtUserWatchQueue, a, b, c); }
NTSTATUS NtUserSetTimer(HWND a, UINT_PTR b, UINT c, TIMERPROC d, UINT_PTR* e) {
  return Call(Number::NtUserSetTimer, a, b, c, d, e);
}
NTSTATUS NtUserKillTimer(HWND a, UINT_PTR b) { return Call(Number::NtUserKillTimer, a, b); }
NTSTATUS NtUserIsTimerProcedure(HWND a, UINT_PTR b, TIMERPROC c) { return Call(Number::NtUserIsTimerProcedure, a, b, c); }
NTSTATUS NtUserChangeMessageFilter(HWND a, UINT b, ULONG c) { return Call(Number::NtUserChangeMessageFilter, a, b, c); }
NTSTATUS NtUserGetWindowPlace(HWND a, USER_WINDOW_PLACE* b) { return Call(Number::NtUserGetWindowPlace, a, b); }
NTSTATUS NtUserSetWindowPlace(HWND a, const USER_WINDOW_PLACE_CHANGE* b) { return Call(Number::NtUserSetWindowPlace, a, b); }
NTSTATUS NtUserActivation(ULONG a, ULONG b, HWND c, HWND* d) { return Call(Number::NtUserActivation, a, b, c, d); }
NTSTATUS NtUserSetParent(HWND a, HWND b, HWND* c) { return Call(Number::NtUserSetParent, a, b, c); }
NTSTATUS NtUserGetSystemMetric(INT a, INT* b) { return Call(Number::NtUserGetSystemMetric, a, b); }
NTSTATUS NtUserProp(ULONG a, HWND b, const USER_CLASS_NAME* c, HANDLE d, HANDLE* e) {
  return Call(Number::NtUserProp, a, b, c, d, e);
}
NTSTATUS NtUserListProps(HWND a, USER_PROP_ENTRY* b, ULONG c, ULONG* d) { return Call(Number::NtUserListProps, a, b, c, d); }
// Painting.
NTSTATUS NtUserRedrawWindow(HWND a, ULONG b, ULONG c, const RECT* d, ULONG e) {
  return Call(Number::NtUserRedrawWindow, a, b, c, d, e);
}
NTSTATUS NtUserTakePaint(HWND a, ULONG b, RECT* c, ULONG d, ULONG* e, ULONG* f) {
  return Call(Number::NtUserTakePaint, a, b, c, d, e, f);
}
NTSTATUS NtUserGetVisibleRegion(HWND a, ULONG b, RECT* c, ULONG d, ULONG* e) {
  return Call(Number::NtUserGetVisibleRegion, a, b, c, d, e);
}

// The window station's calls of input.
NTSTATUS NtUserSendInput(const INPUT* a, ULONG b, ULONG* c) { return Call(Number::NtUserSendInput, a, b, c); }
NTSTATUS NtUserKeyState(ULONG a, ULONG b, SHORT* c) { return Call(Number::NtUserKeyState, a, b, c); }
NTSTATUS NtUserKeyboardState(ULONG a, BYTE* b) { return Call(Number::NtUserKeyboardState, a, b); }
NTSTATUS NtUserLayeredWindow(ULONG a, HWND b, const USER_LAYERED* c, USER_LAYERED* d) {
  return Call(Number::NtUserLayeredWindow, a, b, c, d);
}
NTSTATUS NtUserCursor(ULONG a, const USER_CURSOR_ARGS* b, USER_CURSOR_ARGS* c) { return Call(Number::NtUserCursor, a, b, c); }
NTSTATUS NtUserCapture(ULONG a, HWND b, HWND* c) { return Call(Number::NtUserCapture, a, b, c); }
NTSTATUS NtUserTouchScreen(ULONG a, const USER_TOUCH_ARGS* b, USER_TOUCH_ARGS* c) {
  return Call(Number::NtUserTouchScreen, a, b, c);
}
NTSTATUS NtUserWindowFromPoint(const USER_POINT_QUERY* a, HWND* b) { return Call(Number::NtUserWindowFromPoint, a, b); }
NTSTATUS NtUserTrackMouse(const TRACKMOUSEEVENT* a, TRACKMOUSEEVENT* b) { return Call(Number::NtUserTrackMouse, a, b); }
NTSTATUS NtUserInputSetting(ULONG a, ULONG b, ULONG c, ULONG* d) { return Call(Number::NtUserInputSetting, a, b, c, d); }
NTSTATUS NtUserForeground(ULONG a, HWND b, DWORD c, ULONG* d) { return Call(Number::NtUserForeground, a, b, c, d); }
NTSTATUS NtUserAttachThreadInput(DWORD a, DWORD b, ULONG c) { return Call(Number::NtUserAttachThreadInput, a, b, c); }
NTSTATUS NtUserRegisterRawInput(const RAWINPUTDEVICE* a, ULONG b) { return Call(Number::NtUserRegisterRawInput, a, b); }
NTSTATUS NtUserRawInputData(HRAWINPUT a, USER_RAW_INPUT* b) { return Call(Number::NtUserRawInputData, a, b); }
NTSTATUS NtUserHook(ULONG a, const USER_HOOK_ARGS* b, USER_HOOK_ARGS* c) { return Call(Number::NtUserHook, a, b, c); }
NTSTATUS NtUserHotKey(ULONG a, HWND b, INT c, UINT d, UINT e) { return Call(Number::NtUserHotKey, a, b, c, d, e); }
// The clipboard.
NTSTATUS NtUserClipboard(ULONG a, const USER_CLIPBOARD_ARGS* b, USER_CLIPBOARD_ARGS* c, PVOID d, ULONG e) {
  return Call(Number::NtUserClipboard, a, b, c, d, e);
}
NTSTATUS NtUserDesktopParameters(const USER_DESKTOP_CHANGE* a, USER_DESKTOP_PARAMETERS* b) {
  return Call(Number::NtUserDesktopParameters, a, b);
}
NTSTATUS NtUserNotifyIcon(DWORD a, const NOTIFYICONDATAW* b) { return Call(Number::NtUserNotifyIcon, a, b); }
NTSTATUS NtUserOpenMessageBox(HWND a, const USER_MESSAGE_BOX* b, LPCWSTR c) {
  return Call(Number::NtUserOpenMessageBox, a, b, c);
}
NTSTATUS NtUserOpenMenu(HWND a, HWND b, const USER_MENU_ITEM* c, ULONG d) { return Call(Number::NtUserOpenMenu, a, b, c, d); }
// The display model.
NTSTATUS NtUserDisplayState(USER_DISPLAY_STATE* a) { return Call(Number::NtUserDisplayState, a); }
NTSTATUS NtUserChangeDisplay(const USER_DISPLAY_CHANGE* a) { return Call(Number::NtUserChangeDisplay, a); }

// Tokens.
NTSTATUS NTAPI NtOpenProcessToken(HANDLE a, ACCESS_MASK b, PHANDLE c) {
  return Call(Number::NtOpenProcessToken, a, b, c);
}
NTSTATUS NTAPI NtQueryInformationToken(HANDLE a, TOKEN_INFORMATION_CLASS b, PVOID c, ULONG d, PULONG e) {
  return Call(Number::NtQueryInformationToken, a, b, c, d, e);
}
NTSTATUS NTAPI NtDuplicateToken(HANDLE a, ACCESS_MASK b, POBJECT_ATTRIBUTES c, BOOLEAN d, TOKEN_TYPE e, PHANDLE f) {
  return Call(Number::NtDuplicateToken, a, b, c, d, e, f);
}
NTSTATUS NTAPI NtOpenSessionUserToken(ULONG a, PHANDLE b) { return Call(Number::NtOpenSessionUserToken, a, b); }
NTSTATUS NTAPI NtOpenSystemToken(PHANDLE a) { return Call(Number::NtOpenSystemToken, a); }

// Sections (their views: section_views.cpp).
NTSTATUS NTAPI NtCreateSection(PHANDLE a, ACCESS_MASK b, POBJECT_ATTRIBUTES c, PLARGE_INTEGER d, ULONG e, ULONG f,
                               HANDLE g) {
  return Call(Number::NtCreateSection, a, b, c, d, e, f, g);
}
NTSTATUS NTAPI NtOpenSection(PHANDLE a, ACCESS_MASK b, POBJECT_ATTRIBUTES c) {
  return Call(Number::NtOpenSection, a, b, c);
}

// The service control manager.
NTSTATUS NtScOpenManager(LPCWSTR a, LPCWSTR b, DWORD c, SC_HANDLE* d) { return Call(Number::NtScOpenManager, a, b, c, d); }
NTSTATUS NtScCreateService(SC_HANDLE a, LPCWSTR b, LPCWSTR c, DWORD d, DWORD e, DWORD f, DWORD g, LPCWSTR h, LPCWSTR i,
                           SC_HANDLE* j) {
  return Call(Number::NtScCreateService, a, b, c, d, e, f, g, h, i, j);
}
NTSTATUS NtScOpenService(SC_HANDLE a, LPCWSTR b, DWORD c, SC_HANDLE* d) { return Call(Number::NtScOpenService, a, b, c, d); }
NTSTATUS NtScCloseHandle(SC_HANDLE a) { return Call(Number::NtScCloseHandle, a); }
NTSTATUS NtScStartService(SC_HANDLE a, DWORD b, const LPCWSTR* c) { return Call(Number::NtScStartService, a, b, c); }
NTSTATUS NtScControlService(SC_HANDLE a, DWORD b, SERVICE_STATUS* c) { return Call(Number::NtScControlService, a, b, c); }
NTSTATUS NtScQueryServiceStatus(SC_HANDLE a, SERVICE_STATUS_PROCESS* b) {
  return Call(Number::NtScQueryServiceStatus, a, b);
}
NTSTATUS NtScSetServiceDescription(SC_HANDLE a, LPCWSTR b) { return Call(Number::NtScSetServiceDescription, a, b); }
NTSTATUS NtScDeleteService(SC_HANDLE a) { return Call(Number::NtScDeleteService, a); }
NTSTATUS NtScConnectDispatcher(LPWSTR a, ULONG b, ULONG* c) { return Call(Number::NtScConnectDispatcher, a, b, c); }
NTSTATUS NtScSetServiceStatus(const SERVICE_STATUS* a) { return Call(Number::NtScSetServiceStatus, a); }
NTSTATUS NtScNextControl(ULONG a, DWORD b, SC_CONTROL_RECORD* c) { return Call(Number::NtScNextControl, a, b, c); }
NTSTATUS NtScControlOwnService(DWORD a, DWORD b, ULONGLONG c, DWORD* d) {
  return Call(Number::NtScControlOwnService, a, b, c, d);
}

}  // extern "C"
