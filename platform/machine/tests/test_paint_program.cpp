// A program that the painting tests start as tdpaint.exe: "own <title>" keeps a window, says in
// its own process each WM_PAINT's rcPaint, and once its first painting is done renames its window
// "<title> ready"; it ends when it has painted the rectangle 11 12 33 44. "invalidate <title>"
// invalidates that rectangle of another program's window. Both write to the debug log
// ("tdpaint: ...").
#include <string>

#include "platform/base/utf16_text.h"
#include "platform/win32/kernel32/debug_output.h"
#include "platform/win32/kernel32/thread_identity.h"
#include "platform/win32/user32/painting.h"
#include "platform/win32/user32/window.h"
#include "platform/win32/user32/window_class.h"
#include "platform/win32/user32/window_messages.h"

namespace {

const RECT kAsked{11, 12, 33, 44};
std::u16string g_title;
bool g_ready = false;

void Log(const std::string& text) { OutputDebugStringA(("tdpaint: " + text + "\n").c_str()); }

std::string Numbers(const RECT& r) {
  return std::to_string(r.left) + " " + std::to_string(r.top) + " " + std::to_string(r.right) + " " +
         std::to_string(r.bottom);
}

bool SameRect(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

LRESULT CALLBACK Procedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_PAINT) {
    PAINTSTRUCT paint{};
    BeginPaint(hwnd, &paint);
    EndPaint(hwnd, &paint);
    Log("process " + std::to_string(GetCurrentProcessId()) + " painted " + Numbers(paint.rcPaint) + " erase " +
        std::to_string(paint.fErase));
    if (!g_ready) {
      g_ready = true;
      SetWindowTextW(hwnd, (g_title + u" ready").c_str());
    } else if (SameRect(paint.rcPaint, kAsked)) {
      PostQuitMessage(0);
    }
    return 0;
  }
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

int Own(const std::u16string& title) {
  g_title = title;
  WNDCLASSW wc{};
  wc.lpfnWndProc = Procedure;
  wc.lpszClassName = u"TdPaintClass";
  RegisterClassW(&wc);
  HWND hwnd = CreateWindowExW(0, u"TdPaintClass", title.c_str(), WS_OVERLAPPEDWINDOW | WS_VISIBLE, 10, 10, 300, 200,
                              nullptr, nullptr, nullptr, nullptr);
  if (hwnd == nullptr) return 2;
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
  return static_cast<int>(msg.wParam);
}

int Invalidate(const std::u16string& title) {
  HWND hwnd = FindWindowW(nullptr, title.c_str());
  if (hwnd == nullptr) return 11;
  return InvalidateRect(hwnd, &kAsked, TRUE) ? 0 : 12;
}

}  // namespace

extern "C" int wmain(int argc, WCHAR** argv) {
  std::string what = argc > 1 ? platform::NarrowUtf16(argv[1]) : "";
  std::u16string title = argc > 2 ? argv[2] : u"";
  if (what == "own") return Own(title);
  if (what == "invalidate") return Invalidate(title);
  return 99;
}
