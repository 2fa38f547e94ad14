#include "keyboard_input.h"

#include <array>
#include <vector>

#include "../../base/winerror.h"
#include "call_failure.h"
#include "input_calls.h"
#include "keyboard_layout.h"
#include "window_messages.h"

using platform::win32::user32::FailWith;

namespace {

// A key given by its scan code alone gets its virtual key from the layout.
INPUT WithKeyFromScanCode(INPUT in) {
  if (in.type != INPUT_KEYBOARD || (in.ki.dwFlags & KEYEVENTF_UNICODE) != 0) return in;
  if ((in.ki.dwFlags & KEYEVENTF_SCANCODE) != 0) {
    bool extended = (in.ki.dwFlags & KEYEVENTF_EXTENDEDKEY) != 0;
    in.ki.wVk = platform::win32::user32::KeyOfScanCode(in.ki.wScan & 0xFF, extended);
  }
  return in;
}

}  // namespace

extern "C" {

UINT WINAPI SendInput(UINT count, LPINPUT inputs, INT size) {
  if (size != static_cast<INT>(sizeof(INPUT)) || (count != 0 && inputs == nullptr)) {
    return FailWith(ERROR_INVALID_PARAMETER, 0u);
  }
  std::vector<INPUT> events(inputs, inputs + count);
  for (INPUT& in : events) in = WithKeyFromScanCode(in);
  ULONG accepted = 0;
  NTSTATUS error = NtUserSendInput(events.data(), count, &accepted);
  if (error != ERROR_SUCCESS) return FailWith(static_cast<DWORD>(error), 0u);
  return accepted;
}

SHORT WINAPI GetKeyState(INT vk) {
  SHORT state = 0;
  if (vk < 0 || vk > 0xFF || NtUserKeyState(0, static_cast<ULONG>(vk), &state) != ERROR_SUCCESS) return 0;
  return state;
}

SHORT WINAPI GetAsyncKeyState(INT vk) {
  SHORT state = 0;
  if (vk < 0 || vk > 0xFF || NtUserKeyState(1, static_cast<ULONG>(vk), &state) != ERROR_SUCCESS) return 0;
  return state;
}

BOOL WINAPI GetKeyboardState(PBYTE keys) {
  if (keys == nullptr) return FailWith(ERROR_NOACCESS, FALSE);
  NTSTATUS error = NtUserKeyboardState(0, keys);
  return error == ERROR_SUCCESS ? TRUE : FailWith(static_cast<DWORD>(error), FALSE);
}

BOOL WINAPI SetKeyboardState(const BYTE* keys) {
  if (keys == nullptr) return FailWith(ERROR_NOACCESS, FALSE);
  std::array<BYTE, 256> copy{};
  for (size_t i = 0; i < copy.size(); ++i) copy[i] = keys[i];
  NTSTATUS error = NtUserKeyboardState(1, copy.data());
  return error == ERROR_SUCCESS ? TRUE : FailWith(static_cast<DWORD>(error), FALSE);
}

BOOL WINAPI TranslateMessage(const MSG* msg) {
  if (msg == nullptr) return FALSE;
  UINT m = msg->message;
  if (m == WM_KEYUP || m == WM_SYSKEYUP) return TRUE;
  if (m != WM_KEYDOWN && m != WM_SYSKEYDOWN) return FALSE;
  UINT charMessage = m == WM_KEYDOWN ? WM_CHAR : WM_SYSCHAR;
  WCHAR ch = 0;
  if (LOWORD(msg->wParam) == VK_PACKET) {
    ch = static_cast<WCHAR>(HIWORD(msg->wParam));
  } else {
    std::array<BYTE, 256> keys{};
    if (!GetKeyboardState(keys.data())) return TRUE;
    ch = platform::win32::user32::CharacterOfKey(static_cast<BYTE>(msg->wParam), keys);
  }
  if (ch != 0) PostMessageW(msg->hwnd, charMessage, ch, msg->lParam);
  return TRUE;
}

BOOL WINAPI AttachThreadInput(DWORD attach, DWORD attachTo, BOOL doAttach) {
  NTSTATUS error = NtUserAttachThreadInput(attach, attachTo, doAttach ? 1 : 0);
  return error == ERROR_SUCCESS ? TRUE : FailWith(static_cast<DWORD>(error), FALSE);
}
}
