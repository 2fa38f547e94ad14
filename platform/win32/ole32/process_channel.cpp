#include "process_channel.h"

#include <cstring>
#include <map>
#include <mutex>

#include "../../base/winerror.h"
#include "../kernel32/thread_identity.h"
#include "../user32/window.h"
#include "../user32/window_class.h"
#include "../user32/window_messages.h"
#include "random_keys.h"
#include "remote_data_object.h"
#include "remote_drop_target.h"

namespace platform::win32::ole32 {
namespace {

constexpr const WCHAR* kChannelClass = u"OleProgramChannel";
constexpr ULONG_PTR kCallTag = 0x4F4C4543;    // a call record
constexpr ULONG_PTR kAnswerTag = 0x4F4C4541;  // what a call hands back
// A served call's LRESULT is told apart from an undelivered send (0), S_OK included: a 64-bit
// result sets a bit above the HRESULT; a 32-bit one has no room, so it carries the HRESULT
// complemented, which is 0 only for 0xFFFFFFFF, a code these calls never answer.
LRESULT ServedResult(HRESULT result) {
#ifdef _WIN64
  return (LRESULT{1} << 40) | static_cast<LRESULT>(static_cast<uint32_t>(result));
#else
  return static_cast<LRESULT>(~static_cast<uint32_t>(result));
#endif
}

HRESULT ResultOfSend(LRESULT sent) {
#ifdef _WIN64
  if ((sent & (LRESULT{1} << 40)) == 0) return RPC_E_DISCONNECTED;
  return static_cast<HRESULT>(static_cast<uint32_t>(sent & 0xFFFFFFFF));
#else
  if (sent == 0) return RPC_E_DISCONNECTED;
  return static_cast<HRESULT>(~static_cast<uint32_t>(sent));
#endif
}

struct AnswerHeader {
  uint64_t callId;
  uint32_t effect;
  uint32_t tymed;
  uint64_t position;
  uint64_t size;
};

thread_local HWND t_channel = nullptr;
// The answers this thread is waiting for, by call.
thread_local std::map<uint64_t, ChannelAnswer*> t_pending;

bool IsDataObjectCall(uint32_t kind) {
  return kind >= static_cast<uint32_t>(ChannelCallKind::GetData) &&
         kind <= static_cast<uint32_t>(ChannelCallKind::ReleaseObject);
}
bool IsDropTargetCall(uint32_t kind) {
  return kind >= static_cast<uint32_t>(ChannelCallKind::DragEnter) && kind <= static_cast<uint32_t>(ChannelCallKind::Drop);
}

// Sends `answer` for `callId` to the caller's channel window, which waits for the call; false
// when it is too large for a message.
bool SendAnswer(HWND self, HWND caller, uint64_t callId, const ChannelAnswer& answer) {
  if (answer.bytes.size() > 0xFFFFFFFFull - sizeof(AnswerHeader)) return false;
  std::vector<BYTE> record(sizeof(AnswerHeader) + answer.bytes.size());
  AnswerHeader header{callId, answer.effect, answer.tymed, answer.position, answer.bytes.size()};
  std::memcpy(record.data(), &header, sizeof header);
  if (!answer.bytes.empty()) std::memcpy(record.data() + sizeof header, answer.bytes.data(), answer.bytes.size());
  COPYDATASTRUCT data{kAnswerTag, static_cast<DWORD>(record.size()), record.data()};
  SendMessageW(caller, WM_COPYDATA, reinterpret_cast<WPARAM>(self), reinterpret_cast<LPARAM>(&data));
  return true;
}

LRESULT ServeCall(HWND self, HWND caller, const COPYDATASTRUCT& data) {
  if (data.cbData != sizeof(ChannelCall) || data.lpData == nullptr) return 0;
  ChannelCall call;
  std::memcpy(&call, data.lpData, sizeof call);
  ChannelAnswer answer;
  bool answered = false;
  HRESULT result = RPC_E_DISCONNECTED;
  if (IsDropTargetCall(call.kind)) result = ServeDropTargetCall(call, self, caller, &answer, &answered);
  else if (IsDataObjectCall(call.kind)) result = ServeDataObjectCall(call, self, caller, &answer, &answered);
  if (answered && !SendAnswer(self, caller, call.callId, answer)) result = E_OUTOFMEMORY;
  return ServedResult(result);
}

LRESULT TakeAnswer(const COPYDATASTRUCT& data) {
  if (data.cbData < sizeof(AnswerHeader) || data.lpData == nullptr) return 0;
  AnswerHeader header;
  std::memcpy(&header, data.lpData, sizeof header);
  if (header.size != data.cbData - sizeof(AnswerHeader)) return 0;
  auto waiting = t_pending.find(header.callId);
  if (waiting == t_pending.end()) return 0;
  ChannelAnswer* answer = waiting->second;
  answer->effect = header.effect;
  answer->tymed = header.tymed;
  answer->position = header.position;
  const BYTE* bytes = static_cast<const BYTE*>(data.lpData) + sizeof(AnswerHeader);
  answer->bytes.assign(bytes, bytes + header.size);
  return 1;
}

LRESULT CALLBACK ChannelProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message != WM_COPYDATA || lParam == 0) return DefWindowProcW(hwnd, message, wParam, lParam);
  const auto& data = *reinterpret_cast<const COPYDATASTRUCT*>(lParam);
  if (data.dwData == kCallTag) return ServeCall(hwnd, reinterpret_cast<HWND>(wParam), data);
  if (data.dwData == kAnswerTag) return TakeAnswer(data);
  return 0;
}

}  // namespace

HWND ThreadChannelWindow() {
  if (t_channel != nullptr && IsWindow(t_channel)) return t_channel;
  WNDCLASSW wc{};
  wc.lpfnWndProc = ChannelProc;
  wc.lpszClassName = kChannelClass;
  RegisterClassW(&wc);  // 0 once it exists
  t_channel = CreateWindowExW(0, kChannelClass, u"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
  return t_channel;
}

bool IsOtherProgramsWindow(HWND hwnd) {
  DWORD process = 0;
  return hwnd != nullptr && GetWindowThreadProcessId(hwnd, &process) != 0 && process != GetCurrentProcessId();
}

HRESULT CallOverChannel(HWND channel, ChannelCall call, ChannelAnswer* answer) {
  HWND self = ThreadChannelWindow();
  if (self == nullptr || channel == nullptr) return RPC_E_DISCONNECTED;
  call.callId = RandomKey();
  ChannelAnswer ignored;
  t_pending[call.callId] = answer != nullptr ? answer : &ignored;
  COPYDATASTRUCT data{kCallTag, sizeof call, &call};
  LRESULT result = SendMessageW(channel, WM_COPYDATA, reinterpret_cast<WPARAM>(self), reinterpret_cast<LPARAM>(&data));
  t_pending.erase(call.callId);
  return ResultOfSend(result);
}

void ReleaseThreadChannel() {
  HWND channel = t_channel;
  if (channel == nullptr) return;
  t_channel = nullptr;
  RevokeChannelExports(channel);
  DestroyWindow(channel);
}

}  // namespace platform::win32::ole32
