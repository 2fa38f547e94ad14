// A program that the input library's program tests start as
// tditclient.exe [link device path [library file [sharing state [display id [peer display]]]]]:
// it loads the installed library by name (tditapix.dll unless named) and drives it as the system
// library does (the link with the keyboard and mouse, its callback, the link path with "DmaSet3"
// when given, sharing enabled; the sharing state of the link mode when given, and the touch slot of
// a remote display about to be attached, enabled until the end, when its id is given),
// places the peer at the right (anew) when the test sets "TditClient-right", switches by hand
// when it sets "TditClient-switch1" or "TditClient-switch0", sends its keys (kMixedKeys) when it
// sets "TditClient-keys", and takes it all down in the client's order when it sets
// "TditClient-quit". Its thread pumps window messages meanwhile, as a program with a window does:
// the library's window, which hears display and device changes, is that thread's. What it sees
// goes to its debug output ("tditclient: ...").
#include <windows.h>

#include <string>

#include "tdit_api.h"
#include "platform/win32/kernel32/debug_output.h"

namespace {

void Log(const std::string& text) { OutputDebugStringA(("tditclient: " + text + "\n").c_str()); }

// " :-)" as a characters, a virtual key and a scan code, each pressed and released: ' ', ':' and
// ')', then Left, then '-' (US scan code 0x0C), so typed after a text it ends as " :-)".
constexpr TditKeyRecord kMixedKeys[] = {
    {1, 0, 0, u' ', 0}, {1, 1, 0, u' ', 0}, {1, 0, 0, u':', 0}, {1, 1, 0, u':', 0},
    {1, 0, 0, u')', 0}, {1, 1, 0, u')', 0}, {2, 0, 0, VK_LEFT, 0}, {2, 1, 0, VK_LEFT, 0},
    {4, 0, 0, 0x0C, 0}, {4, 1, 0, 0x0C, 0}};

HRESULT SendMixedKeys(ITditLink* link) {
  ITditKeyboardControl* keyboard = nullptr;
  HRESULT hr = link->QueryInterface(IID_ITditKeyboardControl, reinterpret_cast<void**>(&keyboard));
  if (hr != S_OK) return hr;
  hr = keyboard->SendKeys(static_cast<BYTE>(sizeof kMixedKeys / sizeof kMixedKeys[0]), kMixedKeys);
  keyboard->Release();
  return hr;
}

void OnLinkEvent(void*, int code, const int* value, int) {
  if (code == TDIT_EVENT_PEER_SIDE) Log("side " + std::to_string(*value));
}

// A decimal argument; -1 when it is missing or no number.
int Number(int argc, WCHAR** argv, int index) {
  if (index >= argc || argv[index][0] == 0) return -1;
  int value = 0;
  for (const WCHAR* at = argv[index]; *at != 0; ++at) {
    if (*at < u'0' || *at > u'9') return -1;
    value = value * 10 + (*at - u'0');
  }
  return value;
}

// What the system library's attach of a remote display does first: the display's touch slot.
void EnableTouchSlot(ITditLink* link, int displayId, int peerDisplay) {
  ITditTouchControl* touch = nullptr;
  if (link->QueryInterface(IID_ITditTouchControl, reinterpret_cast<void**>(&touch)) != S_OK) {
    Log("no touch control");
    return;
  }
  Log("touch slot " + std::to_string(touch->EnableTouchSlot(static_cast<ULONG>(displayId), peerDisplay)));
  touch->Release();
}

// The thread message that tells the client's thread which of its events was set (wParam).
constexpr UINT kEventMessage = WM_APP + 1;

// Waits for the client's events and tells the client's thread of each; ends after the last
// (quit) or a failed wait.
struct EventWaiter {
  HANDLE* events;
  DWORD clientThread;

  static DWORD WINAPI Run(LPVOID self) {
    const EventWaiter& waiter = *static_cast<EventWaiter*>(self);
    for (;;) {
      const DWORD which = WaitForMultipleObjects(5, waiter.events, FALSE, INFINITE) - WAIT_OBJECT_0;
      PostThreadMessageW(waiter.clientThread, kEventMessage, which < 5 ? which : 4, 0);
      if (which >= 4) return 0;
    }
  }
};

struct LinkMode {
  int sharingState = -1;  // none given
  int displayId = -1;
  int peerDisplay = 0;
};

int Drive(ITditLink* link, ITditSharingControl* sharing, const WCHAR* devicePath, const LinkMode& mode) {
  HANDLE events[5] = {OpenEventW(EVENT_ALL_ACCESS, FALSE, u"TditClient-switch1"),
                      OpenEventW(EVENT_ALL_ACCESS, FALSE, u"TditClient-switch0"),
                      OpenEventW(EVENT_ALL_ACCESS, FALSE, u"TditClient-right"),
                      OpenEventW(EVENT_ALL_ACCESS, FALSE, u"TditClient-keys"),
                      OpenEventW(EVENT_ALL_ACCESS, FALSE, u"TditClient-quit")};
  for (HANDLE event : events) {
    if (event == nullptr) return 3;
  }
  static int context = 0;  // the callback comes only with a context
  link->SetCallback(&OnLinkEvent, &context);
  if (devicePath != nullptr) Log("path " + std::to_string(link->SetLinkPath(devicePath, u"DmaSet3")));
  sharing->Enable(1);
  if (mode.sharingState >= 0) link->SetSharingState(mode.sharingState);
  if (mode.displayId >= 0) EnableTouchSlot(link, mode.displayId, mode.peerDisplay);
  Log("ready");
  // The library's window belongs to this thread, which loaded the library: the thread pumps its
  // messages, as a program with a user interface does, and hears the events from a waiter.
  EventWaiter waiter{events, GetCurrentThreadId()};
  MSG message;
  PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE);  // the queue, before the waiter posts to it
  HANDLE waiting = CreateThread(nullptr, 0, &EventWaiter::Run, &waiter, 0, nullptr);
  if (waiting == nullptr) return 5;
  for (bool running = true; running && GetMessageW(&message, nullptr, 0, 0) > 0;) {
    if (message.hwnd != nullptr || message.message != kEventMessage) {
      DispatchMessageW(&message);
      continue;
    }
    switch (message.wParam) {
      case 0:
        Log("switched " + std::to_string(sharing->Switch(1)));
        break;
      case 1:
        Log("switched back " + std::to_string(sharing->Switch(0)));
        break;
      case 2:
        // From none to the right each time: a placement the peer has not heard yet is sent again.
        sharing->SetPeerSide(0);
        Log("placed " + std::to_string(sharing->SetPeerSide(3)));
        break;
      case 3:
        Log("keys " + std::to_string(SendMixedKeys(link)));
        break;
      default:
        running = false;
        break;
    }
  }
  WaitForSingleObject(waiting, INFINITE);
  CloseHandle(waiting);
  if (mode.displayId >= 0) EnableTouchSlot(link, mode.displayId, 0);
  link->SetCallback(nullptr, nullptr);
  sharing->SetPeerSide(0);
  sharing->Switch(0);
  sharing->Enable(0);
  link->SetSharingState(0);
  link->SetLinkPath(nullptr, nullptr);
  for (HANDLE event : events) CloseHandle(event);
  return 0;
}

}  // namespace

extern "C" int wmain(int argc, WCHAR** argv) {
  HMODULE library = LoadLibraryW(argc > 2 ? argv[2] : u"tditapix.dll");
  if (library == nullptr) return 1;
  auto create = reinterpret_cast<PFN_CREATE_TDIT_LINK>(reinterpret_cast<void (*)()>(GetProcAddress(library, "CreateTditLink")));
  const int params[2] = {3, 0};
  ITditLink* link = nullptr;
  if (create == nullptr || create(reinterpret_cast<void**>(&link), nullptr, params) != S_OK) {
    FreeLibrary(library);
    return 2;
  }
  ITditSharingControl* sharing = nullptr;
  int result = 4;
  if (link->QueryInterface(IID_ITditSharingControl, reinterpret_cast<void**>(&sharing)) == S_OK) {
    const LinkMode mode{Number(argc, argv, 3), Number(argc, argv, 4), Number(argc, argv, 5)};
    result = Drive(link, sharing, argc > 1 ? argv[1] : nullptr, mode);
    sharing->Release();
  }
  link->Release();
  FreeLibrary(library);
  Log("done");
  return result;
}
