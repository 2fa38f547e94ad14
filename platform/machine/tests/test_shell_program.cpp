// A program that the shell surface tests start as tdshell.exe: it keeps a window titled
// "TD Shell" with an icon in the notification area (NOTIFYICON_VERSION_4), adds the icon again
// when the taskbar restarts, and asks with a message box owned by its window whether to quit when
// the icon is right-clicked; a Yes ends it with exit code IDYES. It writes what it sees to the
// debug log ("tdshell: ...").
#include <string>

#include "platform/base/utf16_text.h"
#include "platform/win32/kernel32/debug_output.h"
#include "platform/win32/kernel32/last_error.h"
#include "platform/win32/shell32/notify_icon.h"
#include "platform/win32/user32/message_box.h"
#include "platform/win32/user32/system_parameters.h"
#include "platform/win32/user32/window.h"
#include "platform/win32/user32/window_class.h"
#include "platform/win32/user32/window_messages.h"

namespace {

constexpr UINT kCallback = WM_APP + 1;
constexpr UINT kIconId = 1;

void Log(const std::string& text) { OutputDebugStringA(("tdshell: " + text + "\n").c_str()); }

bool AddIcon(HWND hwnd) {
  NOTIFYICONDATAW data{};
  data.cbSize = sizeof(data);
  data.hWnd = hwnd;
  data.uID = kIconId;
  data.uFlags = NIF_MESSAGE | NIF_TIP | NIF_SHOWTIP;
  data.uCallbackMessage = kCallback;
  platform::CopyText(data.szTip, 128, u"TD Shell link");
  if (!Shell_NotifyIconW(NIM_ADD, &data)) {
    Log("NIM_ADD failed with " + std::to_string(GetLastError()));
    return false;
  }
  data.uVersion = NOTIFYICON_VERSION_4;
  if (!Shell_NotifyIconW(NIM_SETVERSION, &data)) {
    Log("NIM_SETVERSION failed with " + std::to_string(GetLastError()));
    return false;
  }
  return true;
}

void AskToQuit(HWND hwnd) {
  INT answer = MessageBoxW(hwnd, u"Quit the link?", u"TD Shell", MB_YESNO | MB_ICONQUESTION);
  Log("answer " + std::to_string(answer) + (IsWindowEnabled(hwnd) ? " enabled" : " disabled"));
  if (answer != IDYES) return;
  NOTIFYICONDATAW data{};
  data.cbSize = sizeof(data);
  data.hWnd = hwnd;
  data.uID = kIconId;
  Shell_NotifyIconW(NIM_DELETE, &data);
  DestroyWindow(hwnd);
}

LRESULT CALLBACK Procedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  static const UINT taskbarCreated = RegisterWindowMessageW(u"TaskbarCreated");
  if (message == taskbarCreated) {
    Log(AddIcon(hwnd) ? "icon added again" : "icon not added again");
    return 0;
  }
  if (message == kCallback && LOWORD(lParam) == WM_CONTEXTMENU && HIWORD(lParam) == kIconId) {
    Log("context menu at " + std::to_string(static_cast<SHORT>(LOWORD(wParam))) + " " +
        std::to_string(static_cast<SHORT>(HIWORD(wParam))));
    AskToQuit(hwnd);
    return 0;
  }
  if (message == WM_DESTROY) PostQuitMessage(IDYES);
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

}  // namespace

extern "C" int wmain(int, WCHAR**) {
  WNDCLASSW wc{};
  wc.lpfnWndProc = Procedure;
  wc.lpszClassName = u"TdShellClass";
  RegisterClassW(&wc);
  HWND hwnd = CreateWindowExW(0, u"TdShellClass", u"TD Shell", WS_OVERLAPPEDWINDOW, 10, 10, 300, 200, nullptr,
                              nullptr, nullptr, nullptr);
  if (hwnd == nullptr) return 2;
  RECT work{};
  if (!SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0)) return 3;
  Log("work area " + std::to_string(work.left) + " " + std::to_string(work.top) + " " + std::to_string(work.right) +
      " " + std::to_string(work.bottom));
  if (!AddIcon(hwnd)) return 4;
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
  return static_cast<int>(msg.wParam);
}
