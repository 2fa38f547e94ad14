#include "tdap_graphic.h"

#include <new>

#include "kq_unknown.h"
#include "tdap_master_graphic.h"
#include "tdap_slave_graphic.h"
#include "tdap_stoppable_thread.h"

namespace {

constexpr DWORD kRepostDelayMs = 50;
// Set by Uninit so that no display change is forwarded any more.
constexpr LONG kBusyForGood = 10000;

class CTandorGraphic : public KQC_Unknown, public ITandorGraphic, public ITandorGraphicCtrl {
 public:
  explicit CTandorGraphic(IUnknown* outer) : KQC_Unknown(outer) {
    InitializeCriticalSection(&m_forwardLock);
  }
  ~CTandorGraphic() override {
    Uninit();
    DeleteCriticalSection(&m_forwardLock);
  }

  KQ_FORWARD_IUNKNOWN()

  HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    *ppv = nullptr;
    if (IsEqualGUID(riid, IID_ITandorGraphic)) return GetInterface(static_cast<ITandorGraphic*>(this), ppv);
    if (IsEqualGUID(riid, IID_ITandorGraphicCtrl)) return GetInterface(static_cast<ITandorGraphicCtrl*>(this), ppv);
    if (IsEqualGUID(riid, IID_ITandorMasterGraphic) || IsEqualGUID(riid, IID_ITandorMasterGraphicCtrl)) {
      if (m_master == nullptr) return E_NOINTERFACE;
      return m_master->QueryInterface(riid, ppv);
    }
    return KQC_Unknown::NonDelegatingQueryInterface(riid, ppv);
  }

  HRESULT Init(ITandorInputAgent* agent, ITandorSocket* channel, const WCHAR* devicePath, HWND notifyWindow,
               bool controllerSide, const TdapGraphicChildren& children) {
    HRESULT hr = InitChildren(agent, channel, devicePath, notifyWindow, controllerSide, children);
    if (SUCCEEDED(hr)) hr = m_eventThread.Start(&CTandorGraphic::EventThreadProc, this, m_stopEvent, {m_changeEvent});
    if (FAILED(hr)) {
      Uninit();
      return hr;
    }
    __atomic_store_n(&m_initialised, 1, __ATOMIC_RELEASE);
    return S_OK;
  }

  // ITandorGraphic
  HRESULT STDMETHODCALLTYPE DisplayChange() override { return NotifyDisplayChange(); }

  // ITandorGraphicCtrl
  HRESULT STDMETHODCALLTYPE SetLinkMode(int mode) override {
    InterlockedIncrement(&m_busy);
    // Stored before the forwarding waits for its turn: a display change that comes meanwhile
    // already sees the mode being entered.
    __atomic_store_n(&m_requestedMode, mode, __ATOMIC_RELEASE);
    EnterCriticalSection(&m_forwardLock);
    if (Initialised()) {
      if (m_master != nullptr) m_master->SetLinkMode(mode);
      if (m_slave != nullptr) m_slave->SetLinkMode(mode);
    }
    LeaveCriticalSection(&m_forwardLock);
    InterlockedDecrement(&m_busy);
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE NotifyDisplayChange() override {
    if (__atomic_load_n(&m_busy, __ATOMIC_ACQUIRE) != 0) {
      const LONG mode = __atomic_load_n(&m_requestedMode, __ATOMIC_ACQUIRE);
      if ((mode == TDST_LINK_MODE_MASTER || mode == TDST_LINK_MODE_SLAVE) && m_changeEvent != nullptr) {
        SetEvent(m_changeEvent);
      }
      return S_OK;
    }
    if (Initialised()) ForwardDisplayChange();
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE Shutdown() override {
    EnterCriticalSection(&m_forwardLock);
    if (Initialised()) {
      if (m_master != nullptr) m_master->Shutdown();
      if (m_slave != nullptr) m_slave->Shutdown();
    }
    LeaveCriticalSection(&m_forwardLock);
    return S_OK;
  }

 private:
  bool Initialised() const { return __atomic_load_n(&m_initialised, __ATOMIC_ACQUIRE) != 0; }

  HRESULT InitChildren(ITandorInputAgent* agent, ITandorSocket* channel, const WCHAR* devicePath, HWND notifyWindow,
                       bool controllerSide, const TdapGraphicChildren& children) {
    m_notifyWindow = notifyWindow;
    m_stopEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    m_changeEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (m_stopEvent == nullptr || m_changeEvent == nullptr) return E_OUTOFMEMORY;
    if (children.createMaster != nullptr) {
      const HRESULT hr = children.createMaster(&m_master, agent, channel, devicePath, controllerSide);
      if (FAILED(hr)) return hr;
    }
    if (children.createSlave != nullptr) {
      const HRESULT hr = children.createSlave(&m_slave, agent, channel, devicePath, notifyWindow, controllerSide);
      if (FAILED(hr)) return hr;
    }
    return S_OK;
  }

  // Forwarding counts as busy too: a display change that Windows reports while a child changes
  // display settings inside this call is deferred in the same way.
  void ForwardDisplayChange() {
    InterlockedIncrement(&m_busy);
    EnterCriticalSection(&m_forwardLock);
    if (m_master != nullptr) m_master->NotifyDisplayChange();
    if (m_slave != nullptr) m_slave->NotifyDisplayChange();
    LeaveCriticalSection(&m_forwardLock);
    InterlockedDecrement(&m_busy);
  }

  static DWORD WINAPI EventThreadProc(LPVOID self) {
    static_cast<CTandorGraphic*>(self)->EventThread();
    return 0;
  }

  // A display change deferred during a mode change comes back to the client as WM_DISPLAYCHANGE
  // a moment later, on its own window thread.
  void EventThread() {
    while (m_eventThread.Running()) {
      HANDLE waits[2] = {m_stopEvent, m_changeEvent};
      if (WaitForMultipleObjects(2, waits, FALSE, INFINITE) != WAIT_OBJECT_0 + 1) break;
      if (WaitForSingleObject(m_stopEvent, kRepostDelayMs) != WAIT_TIMEOUT) break;
      if (Initialised()) PostMessageW(m_notifyWindow, WM_DISPLAYCHANGE, 0, 0);
    }
  }

  // Runs after a failed Init and again at destruction: everything is released once and cleared.
  void Uninit() {
    __atomic_store_n(&m_busy, kBusyForGood, __ATOMIC_RELEASE);
    __atomic_store_n(&m_initialised, 0, __ATOMIC_RELEASE);
    m_eventThread.Stop();
    // Waits for a forwarding in progress.
    EnterCriticalSection(&m_forwardLock);
    LeaveCriticalSection(&m_forwardLock);
    if (m_master != nullptr) m_master->Release();
    m_master = nullptr;
    if (m_slave != nullptr) m_slave->Release();
    m_slave = nullptr;
    for (HANDLE* event : {&m_stopEvent, &m_changeEvent}) {
      if (*event != nullptr) CloseHandle(*event);
      *event = nullptr;
    }
  }

  CRITICAL_SECTION m_forwardLock;
  TdapStoppableThread m_eventThread;
  HWND m_notifyWindow = nullptr;
  ITandorMasterGraphicCtrl* m_master = nullptr;
  ITandorGraphicCtrl* m_slave = nullptr;
  HANDLE m_stopEvent = nullptr;
  HANDLE m_changeEvent = nullptr;
  volatile LONG m_requestedMode = -1;
  volatile LONG m_busy = 0;
  volatile LONG m_initialised = 0;
};

}  // namespace

TdapGraphicChildren& TdapLibraryGraphicChildren() {
  static TdapGraphicChildren children{&CreateTandorMasterGraphic, &CreateTandorSlaveGraphic};
  return children;
}

HRESULT CreateTandorGraphic(ITandorGraphic** out, IUnknown*, ITandorInputAgent* agent, ITandorSocket* channel,
                            const WCHAR* devicePath, HWND notifyWindow, bool controllerSide,
                            const TdapGraphicChildren& children) {
  if (out == nullptr) return E_INVALIDARG;
  *out = nullptr;
  return KqCreateObject(new (std::nothrow) CTandorGraphic(nullptr), IID_ITandorGraphic, reinterpret_cast<void**>(out),
                        [&](CTandorGraphic* graphic) {
                          return graphic->Init(agent, channel, devicePath, notifyWindow, controllerSide, children);
                        });
}
