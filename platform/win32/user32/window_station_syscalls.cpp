// The station's system calls as the kernel runs them, on records already in the kernel's memory:
// a program's calls arrive here through their adapters (window_station_syscall_adapters.cpp), the
// computer's own user mode calls them directly.
#include <fcntl.h>

#include <algorithm>

#include "../../base/utf16_text.h"
#include "../../base/access_mask.h"
#include "../../base/winerror.h"
#include "../../kernel/object_manager.h"
#include "desktop_parameters.h"
#include "window_station.h"
#include "system_metrics.h"
#include "window_station_calls.h"

using platform::win32::user32::MessageFilter;
using platform::win32::user32::SendRequest;
using platform::win32::user32::WindowScope;
using platform::win32::user32::WindowStation;

namespace {

WindowStation& Station() { return WindowStation::OfComputer(); }

NTSTATUS Result(DWORD error) { return static_cast<NTSTATUS>(error); }

}  // namespace

extern "C" {

NTSTATUS NtUserRegisterMessage(LPCWSTR name, UINT* id) {
  if (name == nullptr || id == nullptr) return Result(ERROR_INVALID_PARAMETER);
  *id = Station().RegisterMessage(platform::TextView(name, platform::win32::user32::AtomTable::kMaxNameLength + 1));
  return Result(*id != 0 ? ERROR_SUCCESS : ERROR_NOT_ENOUGH_MEMORY);
}

NTSTATUS NtUserRegisterClass(const USER_CLASS_RECORD* record, ATOM* atom) {
  DWORD error = ERROR_SUCCESS;
  *atom = Station().RegisterClass(*record, &error);
  return Result(*atom != 0 ? ERROR_SUCCESS : error);
}

NTSTATUS NtUserUnregisterClass(const USER_CLASS_NAME* name, HINSTANCE instance) {
  DWORD error = ERROR_SUCCESS;
  return Result(Station().UnregisterClass(*name, instance, &error) ? ERROR_SUCCESS : error);
}

NTSTATUS NtUserCreateWindow(const USER_WINDOW_CREATE* create, HWND* hwnd) {
  return Result(Station().CreateWindow(*create, hwnd));
}

NTSTATUS NtUserBeginDestroyWindow(HWND hwnd, ULONG* already) {
  bool was = false;
  DWORD error = Station().BeginDestroy(hwnd, &was);
  *already = was ? 1 : 0;
  return Result(error);
}

NTSTATUS NtUserRemoveWindow(HWND hwnd) {
  Station().RemoveWindow(hwnd);
  return Result(ERROR_SUCCESS);
}

NTSTATUS NtUserQueryWindow(HWND hwnd, USER_WINDOW_INFO* info) { return Result(Station().Query(hwnd, info)); }

NTSTATUS NtUserMapWindowRecords(USER_WINDOW_RECORDS* records) {
  if (records == nullptr) return Result(ERROR_INVALID_PARAMETER);
  const platform::win32::user32::WindowRecords* table = Station().Records();
  records->descriptor = table != nullptr ? fcntl(table->Descriptor(), F_DUPFD_CLOEXEC, 0) : -1;
  records->slots = table != nullptr ? table->Slots() : 0;
  return Result(records->descriptor >= 0 ? ERROR_SUCCESS : ERROR_NOT_ENOUGH_MEMORY);
}

NTSTATUS NtUserGetWindowLong(HWND hwnd, INT index, LONG_PTR* value) {
  return Result(Station().GetLong(hwnd, index, value));
}

NTSTATUS NtUserSetWindowLong(HWND hwnd, INT index, LONG_PTR value, LONG_PTR* previous) {
  return Result(Station().SetLong(hwnd, index, value, previous));
}

NTSTATUS NtUserGetWindowText(HWND hwnd, LPWSTR buffer, ULONG capacity, ULONG* length) {
  std::u16string text;
  DWORD error = Station().GetText(hwnd, &text);
  *length = 0;
  if (error != ERROR_SUCCESS || buffer == nullptr || capacity == 0) return Result(error);
  platform::CopyText(buffer, capacity, text);
  *length = static_cast<ULONG>(platform::TextLength(buffer, capacity));
  return Result(ERROR_SUCCESS);
}

NTSTATUS NtUserSetWindowText(HWND hwnd, LPCWSTR text) {
  return Result(Station().SetText(hwnd, text == nullptr ? std::u16string() : std::u16string(platform::TextView(text, SIZE_MAX))));
}

NTSTATUS NtUserListWindows(ULONG list, HWND hwnd, HWND* buffer, ULONG capacity, ULONG* count) {
  std::vector<HWND> windows = Station().List(list, hwnd);
  *count = static_cast<ULONG>(windows.size());
  std::copy_n(windows.begin(), std::min<size_t>(capacity, windows.size()), buffer);
  return Result(ERROR_SUCCESS);
}

NTSTATUS NtUserFindWindow(ULONG scope, HWND parent, HWND after, const USER_CLASS_NAME* className, LPCWSTR title,
                          HWND* found) {
  *found = Station().FindWindow(static_cast<WindowScope>(scope), parent, after, className, title);
  return Result(ERROR_SUCCESS);
}

NTSTATUS NtUserPostMessage(ULONG target, ULONG_PTR to, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (target) {
    case UserPostWindow:
      return Result(Station().PostToWindow(reinterpret_cast<HWND>(to), message, wParam, lParam));
    case UserPostThread:
      return Result(Station().PostToThread(static_cast<DWORD>(to), message, wParam, lParam));
    case UserPostTopLevel:
      Station().PostToTopLevelWindows(message, wParam, lParam);
      return Result(ERROR_SUCCESS);
    case UserPostQuit:
      Station().PostQuit(static_cast<INT>(wParam));
      return Result(ERROR_SUCCESS);
    default:
      return Result(ERROR_INVALID_PARAMETER);
  }
}

NTSTATUS NtUserSendMessage(const USER_SEND_REQUEST* request, USER_SEND_REPLY* reply) {
  SendRequest send;
  send.hwnd = request->hwnd;
  send.message = request->message;
  send.wParam = request->wParam;
  send.lParam = request->lParam;
  send.block = (request->flags & UserSendBlock) != 0;
  send.abortIfHung = (request->flags & UserSendAbortIfHung) != 0;
  send.timeoutMs = request->timeoutMs;
  send.dataKind = request->data != nullptr ? request->dataKind : UserDataNone;
  if (request->data != nullptr) {
    const auto* bytes = static_cast<const BYTE*>(request->data);
    send.data.assign(bytes, bytes + request->dataSize);
  }
  *reply = Station().Send(std::move(send));
  return Result(ERROR_SUCCESS);
}

NTSTATUS NtUserWaitSentAnswer(ULONGLONG token, USER_SEND_REPLY* reply) {
  *reply = Station().WaitSentAnswer(token);
  return Result(ERROR_SUCCESS);
}

NTSTATUS NtUserRetrieveMessage(const USER_RETRIEVE* request, USER_RETRIEVED* retrieved) {
  MessageFilter filter{request->hwnd, request->first, request->last};
  *retrieved = Station().Retrieve(filter, request->remove != 0, request->wait != 0, request->kinds);
  return Result(ERROR_SUCCESS);
}

NTSTATUS NtUserWatchQueue(HANDLE event, ULONG kinds, USER_WAKE_STATE* state) {
  if (state == nullptr) return Result(ERROR_INVALID_PARAMETER);
  PVOID object = nullptr;
  if (event != nullptr &&
      !NT_SUCCESS(ObReferenceObjectByHandle(event, EVENT_MODIFY_STATE, *ExEventObjectType, UserMode, &object, nullptr))) {
    return Result(ERROR_INVALID_HANDLE);
  }
  *state = Station().WatchQueue(object, kinds);
  return Result(ERROR_SUCCESS);
}

NTSTATUS NtUserTakeSentData(ULONGLONG sent, PVOID buffer, ULONG size) {
  return Result(Station().TakeSentData(sent, buffer, size));
}

NTSTATUS NtUserAnswerSent(ULONGLONG sent, ULONG delivered, LRESULT result) {
  return Result(Station().AnswerSent(sent, delivered != 0, result));
}

NTSTATUS NtUserSetTimer(HWND hwnd, UINT_PTR id, UINT periodMs, TIMERPROC proc, UINT_PTR* result) {
  DWORD error = ERROR_SUCCESS;
  *result = Station().SetTimer(hwnd, id, periodMs, proc, &error);
  return Result(*result != 0 ? ERROR_SUCCESS : error);
}

NTSTATUS NtUserKillTimer(HWND hwnd, UINT_PTR id) {
  return Result(Station().KillTimer(hwnd, id) ? ERROR_SUCCESS : ERROR_INVALID_PARAMETER);
}

NTSTATUS NtUserChangeMessageFilter(HWND hwnd, UINT message, ULONG action) {
  return Result(Station().ChangeMessageFilter(hwnd, message, action));
}

NTSTATUS NtUserIsTimerProcedure(HWND hwnd, UINT_PTR id, TIMERPROC proc) {
  return Result(Station().IsTimerProcedure(hwnd, id, proc) ? ERROR_SUCCESS : ERROR_INVALID_PARAMETER);
}

NTSTATUS NtUserGetWindowPlace(HWND hwnd, USER_WINDOW_PLACE* place) { return Result(Station().GetPlace(hwnd, place)); }

NTSTATUS NtUserSetWindowPlace(HWND hwnd, const USER_WINDOW_PLACE_CHANGE* change) {
  return Result(Station().SetPlace(hwnd, *change));
}

NTSTATUS NtUserActivation(ULONG kind, ULONG set, HWND hwnd, HWND* previous) {
  return Result(Station().Activation(kind, set != 0, hwnd, previous));
}

NTSTATUS NtUserSetParent(HWND hwnd, HWND parent, HWND* previous) {
  return Result(Station().SetParent(hwnd, parent, previous));
}

NTSTATUS NtUserGetSystemMetric(INT index, INT* value) {
  platform::win32::user32::ScreenLayout layout = Station().Layout();
  RECT workArea = platform::win32::user32::DesktopParameters::OfComputer().Read(layout.primary).workArea;
  *value = platform::win32::user32::SystemMetric(index, layout, workArea);
  return Result(ERROR_SUCCESS);
}

NTSTATUS NtUserProp(ULONG operation, HWND hwnd, const USER_CLASS_NAME* name, HANDLE value, HANDLE* result) {
  return Result(Station().Prop(operation, hwnd, *name, value, result));
}

NTSTATUS NtUserListProps(HWND hwnd, USER_PROP_ENTRY* buffer, ULONG capacity, ULONG* count) {
  std::vector<USER_PROP_ENTRY> props;
  DWORD error = Station().ListProps(hwnd, &props);
  *count = static_cast<ULONG>(props.size());
  std::copy_n(props.begin(), std::min<size_t>(capacity, props.size()), buffer);
  return Result(error);
}
}
