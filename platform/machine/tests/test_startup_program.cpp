// A program that starts with the session, installed in a computer's image as tdrun.exe. It writes
// what it sees to the debug log and keeps a hidden window until the session ends.
#include <string>

#include "platform/base/utf16_text.h"
#include "platform/win32/kernel32/debug_output.h"
#include "platform/win32/user32/window.h"
#include "platform/win32/user32/window_class.h"
#include "platform/win32/user32/window_messages.h"

namespace {

void Log(const std::string& text) { OutputDebugStringA(("tdrun: " + text + "\n").c_str()); }

LRESULT CALLBACK WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_ENDSESSION:
      Log(std::string("session ends ") + (wParam ? "yes" : "no") + ", flags " + std::to_string(lParam));
      if (wParam) DestroyWindow(hwnd);
      return 0;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    default: return DefWindowProcW(hwnd, message, wParam, lParam);
  }
}

}  // namespace

extern "C" int wmain(int argc, WCHAR** argv) {
  std::string arguments;
  for (int i = 1; i < argc; ++i) arguments += " " + platform::NarrowUtf16(argv[i]);
  Log("wmain" + arguments);
  WNDCLASSW windowClass{};
  windowClass.lpfnWndProc = WindowProc;
  windowClass.lpszClassName = u"TdRunWindow";
  RegisterClassW(&windowClass);
  HWND hwnd = CreateWindowExW(0, u"TdRunWindow", u"tdrun", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
  Log(hwnd != nullptr ? "window ready" : "no window");
  MSG msg;
  while (hwnd != nullptr && GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
  UnregisterClassW(u"TdRunWindow", nullptr);
  Log("wmain returns");
  return 0;
}
