// The proxy of the input service's control device and its edge-crossing monitor: it hands the
// service the link path and the input modes, watches the cursor every 100 ms, tells the service
// when the cursor rests on the edge facing the peer, and sends keyboard and mouse to the peer and
// back when the service reports an edge push or the peer's take-over.
#pragma once

#include "kq_unknown.h"
#include "kq_window.h"
#include "tdit_device_interfaces.h"
#include "tdit_edge_test.h"

class CTditKernelService : public KQC_Unknown,
                           public ITditKernelService,
                           public ITditDirectionControl,
                           public ITditSharingControl,
                           public IKQ_WindowCallback {
 public:
  // E_INVALIDARG for a null out; E_OUTOFMEMORY when the control device cannot be opened even
  // after an installation attempt; E_FAIL when it refuses the opening requests.
  static HRESULT CreateInstance(ITditKernelService** out, IUnknown* outer, ULONG filterMask);

  KQ_FORWARD_IUNKNOWN()
  HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  HRESULT STDMETHODCALLTYPE GetName(char* buffer, UINT32 length) override;
  HRESULT STDMETHODCALLTYPE SetName(const char* path) override;
  HRESULT STDMETHODCALLTYPE Control(ULONG code, const void* in, ULONG inLength, void* out, ULONG outLength) override;
  HRESULT STDMETHODCALLTYPE SetCallback(ITditKernelServiceCallback* callback) override;
  HRESULT STDMETHODCALLTYPE KeyboardIndicators(int set, SHORT* leds) override;

  HRESULT STDMETHODCALLTYPE GetMode(int* mode) override;
  HRESULT STDMETHODCALLTYPE SetMode(ULONG mode) override;

  HRESULT STDMETHODCALLTYPE Switch(int toRemote) override;
  HRESULT STDMETHODCALLTYPE Enable(int on) override;
  HRESULT STDMETHODCALLTYPE GetPeerSide(int* side) override;
  HRESULT STDMETHODCALLTYPE SetPeerSide(int side) override;

  HRESULT STDMETHODCALLTYPE OnMessage(IKQ_Window* window, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  enum MonitorEvent { kStop, kDisplayChange, kPeerSide, kReturn, kGoRemote, kEventCount };

  explicit CTditKernelService(IUnknown* outer);
  ~CTditKernelService() override;
  HRESULT Init(ULONG filterMask);
  void Cleanup();
  HRESULT Open(ULONG filterMask);
  void Close();
  HRESULT RegisterEvents(BYTE reg);
  void RefreshBounds();
  HRESULT RegisterWindowCallback();
  void UnregisterWindowCallback();
  HRESULT StartMonitor();
  void StopMonitor();
  HRESULT GetModes(int* keyboard, int* mouse, int* touch);
  HRESULT SetModes(int keyboard, int mouse, int touch);
  HRESULT PeerSide(int set, int* side);
  HRESULT EdgeState(int set, int* side);
  void SetMonitorActive(int active);
  void ClearEdgeState(bool always);
  HRESULT Reset();
  static DWORD WINAPI MonitorThreadStart(LPVOID self);
  void MonitorThread();
  // Each returns false when the proxy went during its call to the link (below).
  bool OnPeerSideEvent();
  bool OnReturnEvent();
  bool OnGoRemoteEvent();
  void RunEdgeTest();
  bool ReadCursor(POINT* cursor, const RECT** bounds);
  // Calls the link, holding a reference on the proxy for the call; false when that reference was
  // the last (the client let the link go from inside its callback): the proxy is gone then, and
  // the monitor thread, which made the call, returns at once.
  template <typename Call>
  bool CallLink(Call call);

  CRITICAL_SECTION m_objectLock;
  CRITICAL_SECTION m_ioLock;
  CRITICAL_SECTION m_modeLock;
  CRITICAL_SECTION m_stateLock;
  CRITICAL_SECTION m_windowLock;
  // Held across every call to the link, so that SetCallback(null) returns only once no call is
  // under way (a call into the link from inside the callback re-enters it).
  CRITICAL_SECTION m_callbackLock;
  ITditKernelServiceCallback* m_callback = nullptr;
  IKQ_Window* m_window = nullptr;
  HANDLE m_device = INVALID_HANDLE_VALUE;
  HANDLE m_thread = nullptr;
  DWORD m_threadId = 0;
  HANDLE m_events[kEventCount] = {};
  int m_forcedMode = 0;
  int m_mouseMode = 0;
  int m_cachedModes[3] = {-16, -16, -16};
  int m_peerSide = 0;
  int m_edgeState = 0;
  tdit::TditDesktopBounds m_bounds;
  POINT m_lastCursor{-1, -1};
  int m_windowCallbackRegistered = 0;
  volatile LONG m_running = 0;
  int m_monitorActive = 0;
  int m_sharingEnabled = 0;
  USHORT m_version = 0;
};
