#include "link_events.h"

#include <shared_mutex>

#include "debug_trace.h"
#include "tdft_api.h"
#include "vqft_ui_dlg.h"
#include "wnd_manager.h"

namespace {

// The window and the callbacks using it: the window goes only once no callback is inside it.
std::shared_mutex g_windowInUse;
CVqftUIDlg* g_mainWindow = nullptr;

}  // namespace

void SetLinkEventWindow(CVqftUIDlg* window) {
  std::unique_lock<std::shared_mutex> hold(g_windowInUse);
  g_mainWindow = window;
}

void LinkEventCallback(WPARAM wParam, LPARAM lParam) {
  auto code = static_cast<ULONG>(wParam);
  auto* object = reinterpret_cast<IUnknown*>(lParam);
  std::shared_lock<std::shared_mutex> hold(g_windowInUse);
  CVqftUIDlg* window = g_mainWindow;
  if (window == nullptr) {
    // Ignored, but its reference still goes: a kept one would hold the link's threads forever.
    if (object != nullptr) object->Release();
    return;
  }
  // Over TCP nothing else makes a lost link again: its loss runs the recreate chain as well.
  const bool tcpLinkLost = code == TDFT_EVENT_LINK_DOWN && window->IsCurrentTcpLink(object);
  bool currentLink = true;
  if ((code & TDFT_EVENT_CLASS_LINK) != 0) {
    currentLink = window->LinkResponse(code, object);
  } else if ((code & TDFT_EVENT_CLASS_SESSION) != 0) {
    window->SessionResponse(object);
  } else if ((code & TDFT_EVENT_CLASS_JOB) != 0) {
    window->JobResponse(code, object);
  }
  if (object != nullptr) object->Release();
  if (!currentLink) {
    // A link let go of already (the one before a replug) still posting: the window's link now is
    // another, which its loss must not end or make again.
    TraceDebug("Event 0x%x of a link no longer held, ignored\n", code);
    return;
  }
  if (code == TDFT_EVENT_PEER_CLOSED || code == TDFT_EVENT_PEER_CHANGED || tcpLinkLost) {
    TraceDebug("--------------------------------------------\n");
    TraceDebug("Get Link Abort or Other link = 0x%x \n", code);
    TraceDebug("--------------------------------------------\n");
    window->ShutdownLink();
    PostMessageW(SessionResWindow(), WM_LINK_RECREATE, 0, 0);
  }
}

void LinkRecreateCallback(WPARAM, LPARAM) {
  std::shared_lock<std::shared_mutex> hold(g_windowInUse);
  CVqftUIDlg* window = g_mainWindow;
  if (window == nullptr) return;
  TraceDebug("Post message to main window to free and create new link\n");
  window->PostMessage(WM_UI_FREE_LINK, 100, 100);
}
