// A program that the clipboard's process test starts as tdclip.exe. Its window "TD Clip" opens the
// clipboard, empties it, puts "from tdclip" as the registered format "TD Clip Format" and
// CF_UNICODETEXT to be rendered late, and holds the clipboard open until it is posted WM_APP. It
// renders the text when asked, in its own process, and ends when its window is closed. It writes
// what it does to the debug log ("tdclip: ...").
#include <cstring>
#include <string>

#include "platform/win32/kernel32/debug_output.h"
#include "platform/win32/kernel32/global_memory.h"
#include "platform/win32/kernel32/thread_identity.h"
#include "platform/win32/user32/clipboard.h"
#include "platform/win32/user32/window.h"
#include "platform/win32/user32/window_class.h"
#include "platform/win32/user32/window_messages.h"

namespace {

void Log(const std::string& text) { OutputDebugStringA(("tdclip: " + text + "\n").c_str()); }

HGLOBAL BlockOf(const void* bytes, size_t size) {
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, size);
  std::memcpy(GlobalLock(block), bytes, size);
  GlobalUnlock(block);
  return block;
}

void Hold(HWND hwnd) {
  UINT format = RegisterClipboardFormatW(u"TD Clip Format");
  bool held = OpenClipboard(hwnd) && EmptyClipboard() && SetClipboardData(format, BlockOf("from tdclip", 11)) != nullptr;
  SetClipboardData(CF_UNICODETEXT, nullptr);
  Log(held ? "holding in process " + std::to_string(GetCurrentProcessId()) : "could not hold");
}

LRESULT CALLBACK Procedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_APP:
      Log(CloseClipboard() ? "closed" : "could not close");
      return 0;
    case WM_RENDERFORMAT: {
      const std::u16string text = u"rendered in tdclip";
      HANDLE set = SetClipboardData(static_cast<UINT>(wParam),
                                    BlockOf(text.c_str(), (text.size() + 1) * sizeof(char16_t)));
      Log("rendered " + std::to_string(wParam) + (set != nullptr ? "" : " without success"));
      return 0;
    }
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProcW(hwnd, message, wParam, lParam);
  }
}

}  // namespace

extern "C" int wmain(int, WCHAR**) {
  WNDCLASSW wc{};
  wc.lpfnWndProc = Procedure;
  wc.lpszClassName = u"TdClipClass";
  RegisterClassW(&wc);
  HWND hwnd = CreateWindowExW(0, u"TdClipClass", u"TD Clip", WS_OVERLAPPEDWINDOW, 10, 10, 200, 100, nullptr, nullptr,
                              nullptr, nullptr);
  if (hwnd == nullptr) return 2;
  Hold(hwnd);
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
  return static_cast<int>(msg.wParam);
}
