// A program that the window geometry tests start as tdgeo.exe: "own <title>" keeps a window and
// says what WM_WINDOWPOSCHANGED its procedure saw, in its own process; "move <title>" moves another
// program's window and says where the window is then. Both write to the debug log ("tdgeo: ...").
#include <string>

#include "platform/base/utf16_text.h"
#include "platform/win32/kernel32/debug_output.h"
#include "platform/win32/kernel32/thread_identity.h"
#include "platform/win32/user32/window.h"
#include "platform/win32/user32/window_class.h"
#include "platform/win32/user32/window_messages.h"

namespace {

void Log(const std::string& text) { OutputDebugStringA(("tdgeo: " + text + "\n").c_str()); }

std::string Numbers(std::initializer_list<LONG> values) {
  std::string text;
  for (LONG v : values) text += (text.empty() ? "" : " ") + std::to_string(v);
  return text;
}

LRESULT CALLBACK Procedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_WINDOWPOSCHANGED) {
    const auto* pos = reinterpret_cast<const WINDOWPOS*>(lParam);
    Log("process " + std::to_string(GetCurrentProcessId()) + " saw WM_WINDOWPOSCHANGED " +
        Numbers({pos->x, pos->y, pos->cx, pos->cy}));
  }
  if (message == WM_DESTROY) PostQuitMessage(0);
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

int Own(const std::u16string& title) {
  WNDCLASSW wc{};
  wc.lpfnWndProc = Procedure;
  wc.lpszClassName = u"TdGeoClass";
  RegisterClassW(&wc);
  HWND hwnd = CreateWindowExW(0, u"TdGeoClass", title.c_str(), WS_OVERLAPPEDWINDOW | WS_VISIBLE, 10, 10, 300, 200,
                              nullptr, nullptr, nullptr, nullptr);
  if (hwnd == nullptr) return 2;
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
  return static_cast<int>(msg.wParam);
}

int Move(const std::u16string& title) {
  HWND hwnd = FindWindowW(nullptr, title.c_str());
  if (hwnd == nullptr) return 11;
  if (!SetWindowPos(hwnd, nullptr, 100, 120, 400, 300, SWP_NOZORDER | SWP_NOACTIVATE)) return 12;
  RECT window{};
  RECT client{};
  if (!GetWindowRect(hwnd, &window) || !GetClientRect(hwnd, &client)) return 13;
  Log("window " + Numbers({window.left, window.top, window.right, window.bottom}) + " client " +
      Numbers({client.right, client.bottom}));
  return PostMessageW(hwnd, WM_CLOSE, 0, 0) ? 0 : 14;
}

}  // namespace

extern "C" int wmain(int argc, WCHAR** argv) {
  std::string what = argc > 1 ? platform::NarrowUtf16(argv[1]) : "";
  std::u16string title = argc > 2 ? argv[2] : u"";
  if (what == "own") return Own(title);
  if (what == "move") return Move(title);
  return 99;
}
