// The program the drop tests start as tddrop.exe: a window that accepts dropped files and writes
// each drop it gets to the debug log ("tddrop: ..."), then ends.
#include <string>

#include "platform/base/utf16_text.h"
#include "platform/win32/kernel32/debug_output.h"
#include "platform/win32/shell32/dropped_files.h"
#include "platform/win32/user32/window.h"
#include "platform/win32/user32/window_class.h"
#include "platform/win32/user32/window_messages.h"

namespace {

void Log(const std::string& text) { OutputDebugStringA(("tddrop: " + text + "\n").c_str()); }

void LogDrop(HDROP drop) {
  const UINT count = DragQueryFileW(drop, 0xFFFFFFFFu, nullptr, 0);
  std::string files;
  for (UINT i = 0; i < count; ++i) {
    WCHAR name[MAX_PATH] = {};
    DragQueryFileW(drop, i, name, MAX_PATH);
    files += (i == 0 ? "" : "|") + platform::NarrowUtf16(name);
  }
  POINT point{};
  const bool client = DragQueryPoint(drop, &point) != FALSE;
  Log("dropped " + std::to_string(count) + ": " + files + " at " + std::to_string(point.x) + "," +
      std::to_string(point.y) + (client ? " client" : " frame"));
}

LRESULT CALLBACK Procedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_DROPFILES) {
    LogDrop(reinterpret_cast<HDROP>(wParam));
    DragFinish(reinterpret_cast<HDROP>(wParam));
    DestroyWindow(hwnd);
    return 0;
  }
  if (message == WM_DESTROY) {
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

}  // namespace

extern "C" int wmain(int, WCHAR**) {
  WNDCLASSW wc{};
  wc.lpfnWndProc = Procedure;
  wc.lpszClassName = u"TdDropClass";
  RegisterClassW(&wc);
  HWND window = CreateWindowExW(0, u"TdDropClass", u"TdDrop Target", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 100, 300,
                                200, nullptr, nullptr, nullptr, nullptr);
  if (window == nullptr) return 2;
  DragAcceptFiles(window, TRUE);
  Log("ready");
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
  return 0;
}
