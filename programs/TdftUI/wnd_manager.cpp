#include "wnd_manager.h"

#include <mutex>
#include <vector>

#include "debug_trace.h"
#include "link_events.h"
#include "tdftui_resources.h"

namespace {

constexpr DWORD kStartPauseMs = 300;

struct CallbackEntry {
  UINT message;
  LinkMessageCallback callback;
};

std::mutex g_tableLock;
std::vector<CallbackEntry> g_callbacks;
HWND g_sessionRes = nullptr;

void AddCallback(UINT message, LinkMessageCallback callback) {
  std::lock_guard<std::mutex> hold(g_tableLock);
  g_callbacks.push_back({message, callback});
}

LinkMessageCallback CallbackFor(UINT message) {
  std::lock_guard<std::mutex> hold(g_tableLock);
  for (const CallbackEntry& entry : g_callbacks) {
    if (entry.message == message) return entry.callback;
  }
  return nullptr;
}

INT_PTR CALLBACK SessionResProcedure(HWND, UINT, WPARAM, LPARAM) { return FALSE; }

}  // namespace

HWND SessionResWindow() { return g_sessionRes; }

DWORD WINAPI WndManager(LPVOID) {
  Sleep(kStartPauseMs);
  HWND window = CreateDialogParamW(AfxGetInstanceHandle(), MAKEINTRESOURCEW(IDD_SESSION_RES), nullptr,
                                   &SessionResProcedure, 0);
  if (window != nullptr) g_sessionRes = window;
  ShowWindow(g_sessionRes, SW_HIDE);
  AddCallback(WM_LINK_EVENT, &LinkEventCallback);
  AddCallback(WM_LINK_RECREATE, &LinkRecreateCallback);
  if (HANDLE ready = OpenEventW(EVENT_MODIFY_STATE, FALSE, u"DIALOG_EVENT_LOOP")) {
    SetEvent(ready);
    CloseHandle(ready);
  }
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    if (LinkMessageCallback callback = CallbackFor(msg.message)) {
      callback(msg.wParam, msg.lParam);
      continue;
    }
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  TraceDebug("After WndManager to be quit!");
  if (g_sessionRes != nullptr) DestroyWindow(g_sessionRes);
  g_sessionRes = nullptr;
  return 1;
}
