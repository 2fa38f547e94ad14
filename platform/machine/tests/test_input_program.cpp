// A program that the input tests start as tdinput.exe. "own <title>" keeps a window that collects
// the characters typed into it in its title ("typed:<text>"; Enter says "tdinput: typed <text>" and
// makes it "entered:<text>")
// and says each double click; "send <text>" tries to take the foreground with a window of its own
// (saying "tdinput: foreground <0|1>"), then types `text` and Enter with SendInput into whatever
// window has the focus; "hook <c>" keeps a window "Hook Keeper" and, on a thread of its own, a
// low-level keyboard hook that swallows the key of character <c> ("tdinput: hooked"); a WM_APP
// posted to the keeper ends that thread, and so the hook, while the program goes on ("tdinput:
// hook thread ended", the keeper's title "Unhooked"). All of them write to the debug log.
#include <string>
#include <vector>

#include "platform/base/utf16_text.h"
#include "platform/base/winerror.h"
#include "platform/win32/kernel32/debug_output.h"
#include "platform/win32/kernel32/synchronization.h"
#include "platform/win32/kernel32/threads.h"
#include "platform/win32/kernel32/time_services.h"
#include "platform/win32/user32/hooks.h"
#include "platform/win32/user32/cursors.h"
#include "platform/win32/user32/keyboard_input.h"
#include "platform/win32/user32/keyboard_layout.h"
#include "platform/win32/user32/window.h"
#include "platform/win32/user32/window_class.h"
#include "platform/win32/user32/window_messages.h"
#include "platform/win32/user32/input_calls.h"
#include "platform/win32/user32/window_station_calls.h"
#include "platform/win32/user32/window_station_client.h"

namespace {

void Log(const std::string& text) { OutputDebugStringA(("tdinput: " + text + "\n").c_str()); }

std::u16string g_typed;

LRESULT CALLBACK Procedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CHAR:
      if (wParam == '\r') {
        Log("typed " + platform::NarrowUtf16(g_typed));
        SetWindowTextW(hwnd, (u"entered:" + g_typed).c_str());
      } else {
        g_typed += static_cast<char16_t>(wParam);
        SetWindowTextW(hwnd, (u"typed:" + g_typed).c_str());
      }
      return 0;
    case WM_LBUTTONDBLCLK:
      Log("double click " + std::to_string(static_cast<SHORT>(LOWORD(lParam))) + " " +
          std::to_string(static_cast<SHORT>(HIWORD(lParam))));
      return 0;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProcW(hwnd, message, wParam, lParam);
  }
}

HWND MakeWindow(const std::u16string& title, DWORD style, RECT r) {
  WNDCLASSW wc{};
  wc.style = CS_DBLCLKS;
  wc.lpfnWndProc = Procedure;
  wc.lpszClassName = u"TdInputClass";
  wc.hCursor = LoadCursorW(nullptr, IDC_IBEAM);
  RegisterClassW(&wc);
  return CreateWindowExW(0, u"TdInputClass", title.c_str(), style, r.left, r.top, r.right - r.left, r.bottom - r.top,
                         nullptr, nullptr, nullptr, nullptr);
}

int Own(const std::u16string& title) {
  if (MakeWindow(title, WS_OVERLAPPEDWINDOW | WS_VISIBLE, RECT{200, 200, 600, 500}) == nullptr) return 2;
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  return static_cast<int>(msg.wParam);
}

INPUT Key(BYTE vk, bool up) {
  INPUT in{};
  in.type = INPUT_KEYBOARD;
  in.ki.wVk = vk;
  in.ki.wScan = static_cast<WORD>(MapVirtualKeyW(vk, MAPVK_VK_TO_VSC));
  in.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
  return in;
}

int Send(const std::u16string& text) {
  HWND own = MakeWindow(u"Sender", WS_POPUP, RECT{700, 700, 750, 750});
  if (own == nullptr) return 21;
  ShowWindow(own, SW_SHOWNOACTIVATE);
  Log(std::string("foreground ") + (SetForegroundWindow(own) ? "1" : "0"));
  std::vector<INPUT> events;
  for (char16_t ch : text) {
    SHORT key = VkKeyScanW(ch);
    if (key == -1) return 22;
    BYTE vk = static_cast<BYTE>(key & 0xFF);
    bool shift = (key & 0x100) != 0;
    if (shift) events.push_back(Key(VK_SHIFT, false));
    events.push_back(Key(vk, false));
    events.push_back(Key(vk, true));
    if (shift) events.push_back(Key(VK_SHIFT, true));
  }
  events.push_back(Key(VK_RETURN, false));
  events.push_back(Key(VK_RETURN, true));
  UINT sent = SendInput(static_cast<UINT>(events.size()), events.data(), sizeof(INPUT));
  return sent == events.size() ? 0 : 23;
}

DWORD g_swallowed = 0;
DWORD g_hookThread = 0;

LRESULT CALLBACK SwallowingHook(INT code, WPARAM wParam, LPARAM lParam) {
  auto* key = reinterpret_cast<const KBDLLHOOKSTRUCT*>(lParam);
  if (code == HC_ACTION && key->vkCode == g_swallowed) return 1;
  return CallNextHookEx(nullptr, code, wParam, lParam);
}

DWORD WINAPI HookThread(LPVOID ready) {
  HHOOK hook = SetWindowsHookExW(WH_KEYBOARD_LL, SwallowingHook, nullptr, 0);
  SetEvent(static_cast<HANDLE>(ready));
  if (hook == nullptr) return 1;
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
  // Ends without UnhookWindowsHookEx: the hook goes with its thread.
  return 0;
}

LRESULT CALLBACK KeeperProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_APP) {
    HANDLE thread = reinterpret_cast<HANDLE>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    PostThreadMessageW(g_hookThread, WM_QUIT, 0, 0);
    WaitForSingleObject(thread, INFINITE);
    Log("hook thread ended");
    SetWindowTextW(hwnd, u"Unhooked");
    return 0;
  }
  if (message == WM_DESTROY) {
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

int Hook(const std::u16string& key) {
  if (key.size() != 1) return 41;
  g_swallowed = static_cast<BYTE>(VkKeyScanW(key[0]) & 0xFF);
  HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE thread = CreateThread(nullptr, 0, HookThread, ready, 0, &g_hookThread);
  if (thread == nullptr) return 42;
  WaitForSingleObject(ready, INFINITE);
  Log("hooked");
  WNDCLASSW wc{};
  wc.lpfnWndProc = KeeperProcedure;
  wc.lpszClassName = u"TdHookKeeper";
  RegisterClassW(&wc);
  HWND keeper = CreateWindowExW(0, u"TdHookKeeper", u"Hook Keeper", WS_POPUP, 700, 700, 50, 50, nullptr, nullptr,
                                nullptr, nullptr);
  if (keeper == nullptr) return 43;
  // Shown without taking the focus from the window being typed into.
  ShowWindow(keeper, SW_SHOWNOACTIVATE);
  SetWindowLongPtrW(keeper, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(thread));
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
  CloseHandle(thread);
  CloseHandle(ready);
  return 0;
}

// Each of these calls writes an answer through its last pointer, here null.
int Nulls() {
  HWND hwnd = MakeWindow(u"Nulls", WS_POPUP, RECT{0, 0, 10, 10});
  if (hwnd == nullptr) return 31;
  USER_RETRIEVE retrieve{nullptr, 0, 0, 0, 0, 0};
  USER_CLASS_NAME name = platform::win32::user32::ClassNameOf(u"TdInputClass");
  NTSTATUS results[] = {
      NtUserQueryWindow(hwnd, nullptr),
      NtUserGetWindowLong(hwnd, GWL_STYLE, nullptr),
      NtUserGetWindowPlace(hwnd, nullptr),
      NtUserFindWindow(UserScopeTopLevel, nullptr, nullptr, &name, nullptr, nullptr),
      NtUserListWindows(UserListTopLevel, nullptr, nullptr, 0, nullptr),
      NtUserSetTimer(hwnd, 1, 1000, nullptr, nullptr),
      NtUserRetrieveMessage(&retrieve, nullptr),
      NtUserBeginDestroyWindow(hwnd, nullptr),
      NtUserCursor(UserCursorGetPosition, nullptr, nullptr),
  };
  size_t refused = 0;
  for (NTSTATUS status : results) refused += status != ERROR_SUCCESS ? 1 : 0;
  Log("refused " + std::to_string(refused) + " of " + std::to_string(std::size(results)));
  return DestroyWindow(hwnd) ? 0 : 32;
}

}  // namespace

extern "C" int wmain(int argc, WCHAR** argv) {
  std::string what = argc > 1 ? platform::NarrowUtf16(argv[1]) : "";
  std::u16string argument = argc > 2 ? argv[2] : u"";
  if (what == "own") return Own(argument);
  if (what == "send") return Send(argument);
  if (what == "nulls") return Nulls();
  if (what == "hook") return Hook(argument);
  return 99;
}
