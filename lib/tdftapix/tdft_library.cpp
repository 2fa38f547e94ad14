#include "tdft_library.h"

#include <mutex>

#include <windows.h>
#include <strsafe.h>

#include "kq_settings_path.h"
#include "kq_thread.h"

namespace tdft {
namespace {

constexpr DWORD kPathChars = 260;

struct LibraryState {
  std::mutex lock;
  HINSTANCE module = nullptr;
  WCHAR settingsPath[kPathChars] = {};
  ULONG traceLevel = 0;
  HMODULE kernel32 = nullptr;
  IKQ_Window* window = nullptr;
};

// Goes with the library's image when it is unloaded (a program may load and unload it often).
LibraryState& State() {
  static LibraryState state;
  return state;
}


IKQ_Window* CreateLibraryWindow(HINSTANCE module) {
  IKQ_Window* window = nullptr;
  if (FAILED(KQC_Window::Create(module, u"TdftWindowClass", u"TdftWindow", &window))) return nullptr;
  window->CreateWindow();
  return window;
}

}  // namespace

void AttachLibrary(HINSTANCE module) {
  LibraryState& s = State();
  std::lock_guard<std::mutex> hold(s.lock);
  s.module = module;
  KqComposeSettingsPath(module, u"tdftapi.ini", s.settingsPath, kPathChars);
  ULONG level = 0;
  if (s.settingsPath[0] != 0 && GetPrivateProfileStructW(u"main", u"TraceLevel", &level, sizeof(level), s.settingsPath)) {
    s.traceLevel = level;
  }
  s.kernel32 = LoadLibraryW(u"kernel32.dll");
  s.window = CreateLibraryWindow(module);
}

void DetachLibrary() {
  // First the threads: one whose object was destroyed on it may still be on its way out through
  // the library's code, and may still ask for the window or the settings (so not under the lock).
  KqWaitForLibraryThreads();
  LibraryState& s = State();
  std::lock_guard<std::mutex> hold(s.lock);
  if (s.window != nullptr) {
    s.window->DestroyWindow();
    s.window->Release();
    s.window = nullptr;
  }
  if (s.kernel32 != nullptr) FreeLibrary(s.kernel32);
  s.kernel32 = nullptr;
  s.module = nullptr;
  s.settingsPath[0] = 0;
  s.traceLevel = 0;
}

HINSTANCE LibraryModule() {
  std::lock_guard<std::mutex> hold(State().lock);
  return State().module;
}

const WCHAR* SettingsPath() { return State().settingsPath; }

ULONG TraceLevel() {
  std::lock_guard<std::mutex> hold(State().lock);
  return State().traceLevel;
}

HMODULE Kernel32Module() {
  std::lock_guard<std::mutex> hold(State().lock);
  return State().kernel32;
}

IKQ_Window* LibraryWindow() {
  std::lock_guard<std::mutex> hold(State().lock);
  IKQ_Window* window = State().window;
  if (window != nullptr) window->AddRef();
  return window;
}

}  // namespace tdft

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) {
    tdft::AttachLibrary(instance);
    DisableThreadLibraryCalls(instance);
  } else if (reason == DLL_PROCESS_DETACH) {
    tdft::DetachLibrary();
  }
  return TRUE;
}
