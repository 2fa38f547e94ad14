// A program that the window tests start as tdwin.exe, several at once: each has windows on the
// computer's one window station. argv[1] says what it does; it writes what it sees to the debug
// log ("tdwin: ...").
#include <string>

#include "platform/base/utf16_text.h"
#include "platform/base/winerror.h"
#include "platform/win32/kernel32/debug_output.h"
#include "platform/win32/kernel32/last_error.h"
#include "platform/win32/kernel32/module_loader.h"
#include "platform/win32/kernel32/synchronization.h"
#include "platform/win32/kernel32/thread_identity.h"
#include "platform/win32/kernel32/time_services.h"
#include "platform/win32/user32/window.h"
#include "platform/win32/user32/window_class.h"
#include "platform/win32/user32/window_messages.h"

namespace {

void Log(const std::string& text) { OutputDebugStringA(("tdwin: " + text + "\n").c_str()); }

std::string Narrow(const WCHAR* text) { return platform::NarrowUtf16(text); }

constexpr const char16_t* kPing = u"TdWinPing";

// FNV-1a over the bytes: what a receiver answers for the data it got.
LRESULT Checksum(const void* data, size_t size) {
  uint32_t hash = 2166136261u;
  for (size_t i = 0; i < size; ++i) hash = (hash ^ static_cast<const BYTE*>(data)[i]) * 16777619u;
  return static_cast<LRESULT>(hash);
}

// 260 UTF-16 units that differ from each other.
std::u16string CopyDataText() {
  std::u16string text;
  for (int i = 0; i < 260; ++i) text.push_back(static_cast<char16_t>(u'A' + (i * 7) % 1000));
  return text;
}

LRESULT CALLBACK Procedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  static const UINT ping = RegisterWindowMessageW(kPing);
  if (message == WM_COPYDATA) {
    const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
    Log("copydata " + std::to_string(data->dwData) + " of " + std::to_string(data->cbData) + " bytes");
    return Checksum(data->lpData, data->cbData);
  }
  if (message == ping) {
    Log("ping " + std::to_string(wParam));
    return 1;
  }
  if (message == WM_SETTINGCHANGE && lParam != 0) {
    Log("setting " + Narrow(reinterpret_cast<LPCWSTR>(lParam)));
    return 0;
  }
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

HWND MakeWindow(const std::u16string& title) {
  WNDCLASSW wc{};
  wc.lpfnWndProc = Procedure;
  wc.lpszClassName = u"TdWinClass";
  RegisterClassW(&wc);
  return CreateWindowExW(0, u"TdWinClass", title.c_str(), WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr, nullptr,
                         nullptr);
}

// Owns the mutex `mutexName`, shows a window titled `title` and pumps until WM_QUIT, whose code it
// exits with.
int Serve(const std::u16string& title, const std::u16string& mutexName) {
  HANDLE mutex = CreateMutexW(nullptr, TRUE, mutexName.c_str());
  if (mutex == nullptr || GetLastError() == ERROR_ALREADY_EXISTS) return 1;
  HWND hwnd = MakeWindow(title);
  if (hwnd == nullptr) return 2;
  Log("registered " + std::to_string(RegisterWindowMessageW(kPing)));
  Log("ready pid " + std::to_string(GetCurrentProcessId()) + " tid " + std::to_string(GetCurrentThreadId()));
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
  ReleaseMutex(mutex);
  CloseHandle(mutex);
  return static_cast<int>(msg.wParam);
}

// The other side: finds the serving program's window and talks to it; each failure has its own
// exit code.
int Talk(const std::u16string& title, const std::u16string& mutexName) {
  HANDLE mutex = CreateMutexW(nullptr, TRUE, mutexName.c_str());
  if (mutex == nullptr || GetLastError() != ERROR_ALREADY_EXISTS) return 10;
  CloseHandle(mutex);
  HWND hwnd = FindWindowW(nullptr, title.c_str());
  if (hwnd == nullptr) return 11;
  DWORD pid = 0;
  DWORD tid = GetWindowThreadProcessId(hwnd, &pid);
  Log("window of pid " + std::to_string(pid) + " tid " + std::to_string(tid));
  WCHAR text[64] = {};
  GetWindowTextW(hwnd, text, 64);
  Log("title " + Narrow(text));
  Log("registered " + std::to_string(RegisterWindowMessageW(kPing)));

  std::u16string payload = CopyDataText();
  COPYDATASTRUCT data{};
  data.dwData = 260;
  data.cbData = static_cast<DWORD>(payload.size() * sizeof(char16_t));
  data.lpData = payload.data();
  LRESULT answer = SendMessageW(hwnd, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data));
  if (answer != Checksum(payload.data(), data.cbData)) return 12;
  Log("copydata answered");
  if (PostMessageW(hwnd, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data)) || GetLastError() != ERROR_MESSAGE_SYNC_ONLY)
    return 13;
  DWORD_PTR result = 0;
  if (!SendMessageTimeoutW(HWND_BROADCAST, RegisterWindowMessageW(kPing), 4, 0, SMTO_ABORTIFHUNG, 60000, &result))
    return 14;
  if (!SendMessageTimeoutW(HWND_BROADCAST, WM_SETTINGCHANGE, 0, reinterpret_cast<LPARAM>(u"TdWinSetting"), SMTO_ABORTIFHUNG,
                           60000, &result))
    return 16;
  if (!PostMessageW(hwnd, WM_QUIT, 23, 0)) return 15;
  return 0;
}

// Shows a window and never pumps: it waits for the event "<title>-quit".
int Deaf(const std::u16string& title) {
  HWND hwnd = MakeWindow(title);
  if (hwnd == nullptr) return 2;
  HANDLE quit = CreateEventW(nullptr, TRUE, FALSE, (title + u"-quit").c_str());
  Log("deaf");
  WaitForSingleObject(quit, INFINITE);
  CloseHandle(quit);
  return 0;
}

// The window titled `target`, or the one whose handle "#<hex>" names.
HWND TargetWindow(const std::u16string& target) {
  if (target.empty() || target[0] != u'#') return FindWindowW(nullptr, target.c_str());
  uintptr_t handle = 0;
  for (size_t i = 1; i < target.size(); ++i) {
    char16_t digit = target[i];
    int value = digit >= u'0' && digit <= u'9' ? digit - u'0' : digit >= u'a' && digit <= u'f' ? digit - u'a' + 10 : -1;
    if (value < 0) return nullptr;
    handle = handle * 16 + static_cast<uintptr_t>(value);
  }
  return reinterpret_cast<HWND>(handle);
}

// Posts WM_USER + 7 to the window `target` (TargetWindow) and says whether the post was taken.
int PostTo(const std::u16string& target) {
  HWND hwnd = TargetWindow(target);
  if (hwnd == nullptr) return 2;
  BOOL posted = PostMessageW(hwnd, WM_USER + 7, 0, 0);
  Log(posted ? "post taken" : "post refused " + std::to_string(GetLastError()));
  return 0;
}

// Looks `name` up in the built-in module `module` as a program that binds a function late does,
// and says whether it is there.
int LookUp(const std::u16string& module, const std::u16string& name) {
  HMODULE library = LoadLibraryW(module.c_str());
  if (library == nullptr) return 2;
  FARPROC function = GetProcAddress(library, Narrow(name.c_str()).c_str());
  Log(std::string(function != nullptr ? "found " : "missing ") + Narrow(name.c_str()));
  return 0;
}

}  // namespace

extern "C" int wmain(int argc, WCHAR** argv) {
  std::string what = argc > 1 ? Narrow(argv[1]) : "";
  std::u16string title = argc > 2 ? argv[2] : u"";
  std::u16string mutexName = argc > 3 ? argv[3] : u"";
  if (what == "serve") return Serve(title, mutexName);
  if (what == "talk") return Talk(title, mutexName);
  if (what == "deaf") return Deaf(title);
  if (what == "post") return PostTo(title);
  if (what == "lookup") return LookUp(title, mutexName);
  Log("unknown command " + what);
  return 99;
}
