#include "window_station_client.h"


#include <algorithm>
#include <cstring>
#include <memory>

#include "../../base/utf16_text.h"
#include "../../base/ntstatus.h"
#include "../../base/winerror.h"
#include "../kernel32/last_error.h"
#include "../kernel32/thread_identity.h"
#include "hooks.h"
#include "message_data_copy.h"
#include "mouse_input.h"
#include "window_request.h"

namespace platform::win32::user32 {
namespace {

DWORD ErrorOf(NTSTATUS status) {
  // The station answers Win32 errors; a fault in this process's memory comes as an NTSTATUS.
  return status == STATUS_ACCESS_VIOLATION ? ERROR_NOACCESS : static_cast<DWORD>(status);
}

// The receiver's copy of carried data, fixed up for its address.
std::unique_ptr<MessageDataCopy> ReceiverCopy(ULONG kind, const void* bytes, size_t size) {
  auto copy = std::make_unique<MessageDataCopy>(bytes, size);
  if (kind == UserDataCopyData && size >= sizeof(COPYDATASTRUCT)) {
    COPYDATASTRUCT header;
    std::memcpy(&header, copy->Data(), sizeof header);
    if (header.lpData != nullptr) header.lpData = copy->Data() + sizeof(COPYDATASTRUCT);
    std::memcpy(copy->Data(), &header, sizeof header);
  }
  return copy;
}

// A sent message's call of its window's procedure, with the WH_CALLWNDPROC hooks before it and the
// WH_CALLWNDPROCRET hooks after it; `fromOwnThread` tells the hooks who sent it.
LRESULT CallSentProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, bool fromOwnThread,
                          bool* delivered) {
  CWPSTRUCT before{lParam, wParam, message, hwnd};
  CallThreadHooks(WH_CALLWNDPROC, HC_ACTION, fromOwnThread ? 1 : 0, reinterpret_cast<LPARAM>(&before));
  LRESULT result = CallProcedure(hwnd, message, wParam, lParam, delivered);
  CWPRETSTRUCT after{result, lParam, wParam, message, hwnd};
  CallThreadHooks(WH_CALLWNDPROCRET, HC_ACTION, fromOwnThread ? 1 : 0, reinterpret_cast<LPARAM>(&after));
  return result;
}

LRESULT CallWithData(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, const CarriedData& data, bool* delivered) {
  if (message == kWindowRequestMessage) {
    *delivered = true;
    return data.kind == UserDataPlain ? ServeWindowRequest(hwnd, data.bytes, data.size) : 0;
  }
  if (data.kind == UserDataNone) return CallSentProcedure(hwnd, message, wParam, lParam, true, delivered);
  std::unique_ptr<MessageDataCopy> copy = ReceiverCopy(data.kind, data.bytes, data.size);
  LRESULT result =
      CallSentProcedure(hwnd, message, wParam, reinterpret_cast<LPARAM>(copy->Data()), true, delivered);
  copy->Retire();
  return result;
}

// A send to a window of the calling thread: its procedure runs now, on this thread, as a call.
SendOutcome CallHere(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, const CarriedData& data) {
  bool delivered = false;
  LRESULT result = CallWithData(hwnd, message, wParam, lParam, data, &delivered);
  return SendOutcome{delivered, result, delivered ? ERROR_SUCCESS : ERROR_INVALID_WINDOW_HANDLE};
}

// The station asks this thread's low-level hook about an input event; only a record of the hook's
// own kind's size is taken.
void ServeLowLevelHook(const USER_SENT_MESSAGE& sent) {
  alignas(8) BYTE event[sizeof(MSLLHOOKSTRUCT)] = {};
  bool wellFormed = (sent.dataSize == sizeof(KBDLLHOOKSTRUCT) || sent.dataSize == sizeof(MSLLHOOKSTRUCT)) &&
                    NtUserTakeSentData(sent.id, event, sent.dataSize) == ERROR_SUCCESS;
  LRESULT result = wellFormed ? CallLowLevelHook(reinterpret_cast<HHOOK>(sent.lParam), sent.wParam, event) : 0;
  NtUserAnswerSent(sent.id, 1, result);
}

// Runs a message another thread sent to this one and answers it.
void Serve(const USER_SENT_MESSAGE& sent) {
  bool delivered = false;
  LRESULT result = 0;
  if (sent.message == kWindowRequestMessage) {
    // Work another thread asked of this one; only a request of the right size is taken.
    WindowRequest request{};
    bool wellFormed = sent.dataKind == UserDataPlain && sent.dataSize == sizeof request &&
                      NtUserTakeSentData(sent.id, &request, sizeof request) == ERROR_SUCCESS;
    result = wellFormed ? ServeWindowRequest(sent.hwnd, &request, sizeof request) : 0;
    NtUserAnswerSent(sent.id, 1, result);
    return;
  }
  if (sent.dataKind == UserDataLowLevelHook) {
    ServeLowLevelHook(sent);
    return;
  }
  if (sent.dataKind == UserDataNone) {
    result = CallSentProcedure(sent.hwnd, sent.message, sent.wParam, sent.lParam, false, &delivered);
  } else {
    std::unique_ptr<MessageDataCopy> copy = ReceiverCopy(UserDataNone, nullptr, sent.dataSize);
    NtUserTakeSentData(sent.id, copy->Data(), sent.dataSize);
    std::unique_ptr<MessageDataCopy> fixed = ReceiverCopy(sent.dataKind, copy->Data(), sent.dataSize);
    copy->Retire();
    result = CallSentProcedure(sent.hwnd, sent.message, sent.wParam, reinterpret_cast<LPARAM>(fixed->Data()), false,
                               &delivered);
    fixed->Retire();
  }
  NtUserAnswerSent(sent.id, delivered ? 1 : 0, result);
}

// The station's published records, mapped at the first read; null when they cannot be had, and the
// calls then ask the station.
const WindowRecords* PublishedRecords() {
  static const WindowRecords* const records = []() -> const WindowRecords* {
    USER_WINDOW_RECORDS table{};
    table.descriptor = -1;
    if (NtUserMapWindowRecords(&table) != ERROR_SUCCESS) return nullptr;
    return WindowRecords::Map(table.descriptor, table.slots).release();
  }();
  return records;
}

bool IsOwnProcessId(DWORD processId) { return processId == GetCurrentProcessId(); }

bool IsOwnThread(const WindowRecord& record) {
  return IsOwnProcessId(record.processId) && record.threadId == GetCurrentThreadId();
}

}  // namespace

bool PublishedRecordOf(HWND hwnd, WindowRecord* record) {
  const WindowRecords* records = hwnd != nullptr ? PublishedRecords() : nullptr;
  return records != nullptr && records->Read(hwnd, record);
}

bool PublishedLong(HWND hwnd, INT index, LONG_PTR* value) {
  WindowRecord record;
  if (!PublishedRecordOf(hwnd, &record)) return false;
  switch (index) {
    case GWLP_WNDPROC:
      *value = reinterpret_cast<LONG_PTR>(record.proc);
      return true;
    case GWLP_HINSTANCE:
      *value = reinterpret_cast<LONG_PTR>(record.instance);
      return true;
    case GWLP_ID:
      *value = record.id;
      return true;
    case GWLP_USERDATA:
      *value = record.userData;
      return true;
    case GWL_STYLE:
      *value = static_cast<LONG_PTR>(record.style);
      return true;
    case GWL_EXSTYLE:
      *value = static_cast<LONG_PTR>(record.exStyle);
      return true;
    case GWLP_HWNDPARENT:
      *value = reinterpret_cast<LONG_PTR>(record.parent != nullptr ? record.parent : record.owner);
      return true;
    default:
      break;
  }
  const size_t held = std::min<size_t>(record.extraSize, sizeof record.extra);
  if (index < 0 || static_cast<size_t>(index) + sizeof(LONG_PTR) > held) return false;
  std::memcpy(value, record.extra + index, sizeof *value);
  return true;
}

USER_CLASS_NAME ClassNameOf(LPCWSTR nameOrAtom) {
  USER_CLASS_NAME name{};
  if (nameOrAtom == nullptr) return name;
  name.present = 1;
  if (IS_INTRESOURCE(nameOrAtom)) {
    name.atom = static_cast<ULONG>(reinterpret_cast<ULONG_PTR>(nameOrAtom));
    return name;
  }
  std::u16string_view text = TextView(nameOrAtom, std::size(name.name));
  if (text.size() >= std::size(name.name)) {
    // Longer than any atom: it names no class.
    name.atom = 0xFFFFFFFFu;
    return name;
  }
  CopyText(name.name, std::size(name.name), text);
  return name;
}

bool IsWindowHandle(HWND hwnd) {
  WindowRecord record;
  if (PublishedRecordOf(hwnd, &record)) return true;
  USER_WINDOW_INFO info;
  return QueryWindow(hwnd, &info);
}

bool QueryWindow(HWND hwnd, USER_WINDOW_INFO* info) {
  if (hwnd == nullptr) return false;
  return NtUserQueryWindow(hwnd, info) == ERROR_SUCCESS;
}

bool IsOwnThread(HWND hwnd) {
  WindowRecord record;
  if (PublishedRecordOf(hwnd, &record)) return IsOwnThread(record);
  USER_WINDOW_INFO info;
  return QueryWindow(hwnd, &info) && IsOwnProcessId(info.processId) && info.threadId == GetCurrentThreadId();
}

bool IsOwnProcess(HWND hwnd) {
  WindowRecord record;
  if (PublishedRecordOf(hwnd, &record)) return IsOwnProcessId(record.processId);
  USER_WINDOW_INFO info;
  return QueryWindow(hwnd, &info) && IsOwnProcessId(info.processId);
}

std::vector<HWND> ListWindows(ULONG list, HWND hwnd) {
  std::vector<HWND> windows(16);
  for (;;) {
    ULONG count = 0;
    if (NtUserListWindows(list, hwnd, windows.data(), static_cast<ULONG>(windows.size()), &count) != ERROR_SUCCESS) {
      return {};
    }
    if (count <= windows.size()) {
      windows.resize(count);
      return windows;
    }
    windows.resize(count * 2);
  }
}

bool PlaceOf(HWND hwnd, USER_WINDOW_PLACE* place) {
  if (hwnd == nullptr || NtUserGetWindowPlace(hwnd, place) != ERROR_SUCCESS) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return false;
  }
  return true;
}

POINT ClientOriginOnScreen(const USER_WINDOW_PLACE& place) {
  return POINT{place.origin.x + place.client.left, place.origin.y + place.client.top};
}

namespace {

// Deeper than any chain of windows: a chain read while another thread re-parents its windows may
// seem to loop, and is then asked of the station.
constexpr int kDeepestChain = 256;

bool PublishedRects(HWND hwnd, WindowRects* rects) {
  WindowRecord record;
  if (!PublishedRecordOf(hwnd, &record)) return false;
  POINT origin{0, 0};
  int depth = 0;
  for (HWND above = record.parent; above != nullptr; ++depth) {
    WindowRecord parent;
    if (depth == kDeepestChain || !PublishedRecordOf(above, &parent)) return false;
    origin.x += parent.client.left;
    origin.y += parent.client.top;
    above = parent.parent;
  }
  *rects = WindowRects{record.window, record.client, origin};
  return true;
}

}  // namespace

bool RectsOf(HWND hwnd, WindowRects* rects) {
  if (PublishedRects(hwnd, rects)) return true;
  USER_WINDOW_PLACE place{};
  if (!PlaceOf(hwnd, &place)) return false;
  *rects = WindowRects{place.window, place.client, place.origin};
  return true;
}

namespace {

// The window's procedure when the window is this process's; null otherwise.
WNDPROC OwnProcessProcedure(HWND hwnd) {
  WindowRecord record;
  if (PublishedRecordOf(hwnd, &record)) return IsOwnProcessId(record.processId) ? record.proc : nullptr;
  USER_WINDOW_INFO info;
  return QueryWindow(hwnd, &info) && IsOwnProcessId(info.processId) ? info.proc : nullptr;
}

}  // namespace

LRESULT CallProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, bool* delivered) {
  // The station's own request message never reaches a procedure.
  WNDPROC proc = message != kWindowRequestMessage ? OwnProcessProcedure(hwnd) : nullptr;
  if (delivered != nullptr) *delivered = proc != nullptr;
  return proc == nullptr ? 0 : proc(hwnd, message, wParam, lParam);
}

SendOutcome SendToWindow(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, bool block, bool abortIfHung,
                         ULONGLONG timeoutMs, const CarriedData& data) {
  WindowRecord record;
  if (PublishedRecordOf(hwnd, &record) && IsOwnThread(record)) return CallHere(hwnd, message, wParam, lParam, data);
  USER_SEND_REQUEST request{};
  request.hwnd = hwnd;
  request.message = message;
  request.wParam = wParam;
  request.lParam = lParam;
  if (block) request.flags |= UserSendBlock;
  if (abortIfHung) request.flags |= UserSendAbortIfHung;
  request.timeoutMs = timeoutMs;
  request.data = data.kind != UserDataNone ? data.bytes : nullptr;
  request.dataSize = static_cast<ULONG>(data.size);
  request.dataKind = data.kind;
  USER_SEND_REPLY reply{};
  NTSTATUS status = NtUserSendMessage(&request, &reply);
  while (status == ERROR_SUCCESS && reply.outcome == UserSendServe) {
    Serve(reply.serve);
    status = NtUserWaitSentAnswer(reply.token, &reply);
  }
  if (status != ERROR_SUCCESS) return SendOutcome{false, 0, ErrorOf(status)};
  if (reply.outcome == UserSendCallHere) return CallHere(hwnd, message, wParam, lParam, data);
  if (reply.outcome == UserSendAnswered) return SendOutcome{true, reply.result, ERROR_SUCCESS};
  return SendOutcome{false, 0, reply.error};
}

std::vector<BroadcastAnswer> SendToTopLevelWindows(UINT message, WPARAM wParam, LPARAM lParam, bool block,
                                                   bool abortIfHung, ULONGLONG timeoutMs, const CarriedData& data) {
  std::vector<BroadcastAnswer> answers;
  for (HWND hwnd : ListWindows(UserListTopLevel)) {
    SendOutcome outcome = SendToWindow(hwnd, message, wParam, lParam, block, abortIfHung, timeoutMs, data);
    answers.push_back(BroadcastAnswer{hwnd, outcome.answered, outcome.result});
  }
  return answers;
}

std::vector<BroadcastAnswer> SendToOwnTopLevelWindows(UINT message, WPARAM wParam, LPARAM lParam, ULONGLONG timeoutMs,
                                                      const CarriedData& data) {
  std::vector<BroadcastAnswer> answers;
  for (HWND hwnd : ListWindows(UserListTopLevel)) {
    if (!IsOwnProcess(hwnd)) continue;
    SendOutcome outcome = SendToWindow(hwnd, message, wParam, lParam, false, false, timeoutMs, data);
    answers.push_back(BroadcastAnswer{hwnd, outcome.answered, outcome.result});
  }
  return answers;
}

bool RetrieveMessage(HWND hwnd, UINT first, UINT last, bool remove, bool wait, MSG* out, UINT kinds) {
  USER_RETRIEVE request{hwnd, first, last, remove ? 1u : 0u, wait ? 1u : 0u, kinds};
  for (;;) {
    USER_RETRIEVED retrieved{};
    if (NtUserRetrieveMessage(&request, &retrieved) != ERROR_SUCCESS) return false;
    if (retrieved.kind == UserRetrievedSent) {
      Serve(retrieved.sent);
      continue;
    }
    if (retrieved.kind == UserRetrievedInput) {
      if (retrieved.input.kind == UserInputKeyboard) {
        *out = MSG{retrieved.input.hwnd, retrieved.input.message, retrieved.input.wParam, retrieved.input.lParam,
                   retrieved.input.time, retrieved.input.point, 0};
        return true;
      }
      // A mouse message is finished here, in the window's own thread; one that comes to nothing
      // lets the next message come.
      if (FinishMouseMessage(retrieved.input, remove, out)) return true;
      if (!remove) return false;
      continue;
    }
    if (retrieved.kind == UserRetrievedNothing) {
      if (!wait) return false;
      // A wait that ended without a message: the program is ending. Nothing more will come.
      *out = MSG{};
      out->message = WM_QUIT;
      return true;
    }
    *out = retrieved.message;
    return true;
  }
}

}  // namespace platform::win32::user32
