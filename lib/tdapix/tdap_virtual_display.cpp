#include "tdap_virtual_display.h"

#include <strsafe.h>

#include <atomic>
#include <new>
#include <vector>

#include "kq_unknown.h"
#include "tdap_viewer_window.h"

namespace {

constexpr UINT_PTR kServiceTimer = 1;
constexpr int kPlacementAttempts = 20;

volatile LONG g_viewers = 0;

bool SameRect(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// What the viewer and its window share. It lives while the viewer object holds it and while the
// window exists, whichever ends last, so the window's thread never reaches freed state.
class ViewerCore final : public tdap::TdViewerWindowOwner {
 public:
  ViewerCore(const TdViewerPlacement& placement, const TDBUS_DISPLAY_MODE* modes, ULONG count)
      : m_local(placement), m_modes(modes, modes + count) {
    InitializeCriticalSection(&m_modeLock);
    m_destroyed = CreateEventW(nullptr, TRUE, TRUE, nullptr);
  }

  bool Valid() const { return m_destroyed != nullptr; }

  ULONG HoldForWindow() override { return ++m_refs; }
  ULONG ReleaseFromWindow() override { return Release(); }
  ULONG Release() {
    const ULONG left = --m_refs;
    if (left == 0) delete this;
    return left;
  }

  bool Create(const WCHAR* title, const RECT& rect) {
    m_creatingThread = GetCurrentThreadId();
    return tdap::CreateViewerWindow(this, title, rect) != nullptr;
  }

  // Destroys the window on its own thread; from another thread asks that thread to and waits at
  // most `waitMs` for it.
  void CloseWindow(DWORD waitMs) {
    HWND window = m_window.load();
    if (window == nullptr) return;
    if (GetCurrentThreadId() == m_windowThread.load() && DestroyWindow(window)) return;
    PostMessageW(window, WM_CLOSE, 0, 0);
    WaitForSingleObject(m_destroyed, waitMs);
  }

  void PostMove(int x, int y) {
    EnterCriticalSection(&m_modeLock);
    m_originX = static_cast<SHORT>(x);
    m_originY = static_cast<SHORT>(y);
    LeaveCriticalSection(&m_modeLock);
    if (HWND window = m_window.load()) PostMessageW(window, tdap::WM_VD_MOVE, 1, 0);
  }

  void OnWindowCreated(HWND window) override {
    m_window.store(window);
    m_windowThread.store(GetCurrentThreadId());
    ResetEvent(m_destroyed);
    SetWindowPos(window, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_FRAMECHANGED);
    const DWORD interval = tdap::CurrentViewerSettings().serviceTimerInterval;
    if (interval != 0) m_timer = SetTimer(window, kServiceTimer, interval, nullptr);
  }

  void OnWindowDestroyed() override {
    StopServiceTimer();
    m_window.store(nullptr);
    SetEvent(m_destroyed);
  }

  LRESULT CALLBACK OnWindowMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override {
    switch (message) {
      case tdap::WM_VD_CLOSE:
        StopServiceTimer();
        if (!DestroyWindow(window)) SetEvent(m_destroyed);
        return 0;
      case tdap::WM_VD_MOVE: {
        EnterCriticalSection(&m_modeLock);
        const SHORT x = m_originX, y = m_originY;
        LeaveCriticalSection(&m_modeLock);
        SetPosition(window, x, y, false, wParam != 0);
        return 0;
      }
      case WM_PAINT: {
        PAINTSTRUCT paint;
        BeginPaint(window, &paint);
        EndPaint(window, &paint);
        return 0;
      }
      case WM_ERASEBKGND:
        return 1;
      case WM_TIMER:
        if (wParam == kServiceTimer) OnTimer(window);
        return DefWindowProcW(window, message, wParam, lParam);
      default:
        return DefWindowProcW(window, message, wParam, lParam);
    }
  }

 private:
  virtual ~ViewerCore() {
    if (m_destroyed != nullptr) CloseHandle(m_destroyed);
    DeleteCriticalSection(&m_modeLock);
  }

  void StopServiceTimer() {
    HWND window = m_window.load();
    if (m_timer != 0 && window != nullptr) KillTimer(window, kServiceTimer);
    m_timer = 0;
  }

  RECT ScaledRect(SHORT x, SHORT y) {
    const float sx = tdap::ViewerScaleX(), sy = tdap::ViewerScaleY();
    RECT r;
    r.left = static_cast<LONG>(x * sx);
    r.top = static_cast<LONG>(y * sy);
    r.right = r.left + static_cast<LONG>(m_local.mode.width * sx);
    r.bottom = r.top + static_cast<LONG>(m_local.mode.height * sy);
    return r;
  }

  void SetPosition(HWND window, SHORT x, SHORT y, bool asynchronousOnly, bool force) {
    EnterCriticalSection(&m_modeLock);
    const bool moved = x != m_local.x || y != m_local.y;
    if (moved) {
      m_local.x = x;
      m_local.y = y;
    }
    const RECT rect = ScaledRect(x, y);
    m_rect = rect;
    LeaveCriticalSection(&m_modeLock);
    if (!moved && !force) return;
    m_positionConfirmed.store(false);
    ShowWindow(window, SW_SHOW);
    SetActiveWindow(window);
    if (GetForegroundWindow() != window) SetForegroundWindow(window);
    const int width = rect.right - rect.left, height = rect.bottom - rect.top;
    const UINT flags = SWP_NOCOPYBITS | (asynchronousOnly ? SWP_ASYNCWINDOWPOS : 0);
    for (int attempt = 0; attempt < kPlacementAttempts; ++attempt) {
      MoveWindow(window, rect.left, rect.top, width, height, FALSE);
      MoveWindow(window, rect.left, rect.top, width, height, TRUE);
      SetWindowPos(window, HWND_NOTOPMOST, rect.left, rect.top, width, height, flags);
      if (!asynchronousOnly)
        SetWindowPos(window, HWND_NOTOPMOST, rect.left, rect.top, width, height, SWP_ASYNCWINDOWPOS | SWP_NOCOPYBITS);
      RECT now{};
      if (GetWindowRect(window, &now) && SameRect(now, rect)) {
        m_positionConfirmed.store(true);
        return;
      }
      Sleep(tdap::CurrentViewerSettings().originPositionTimeout);
      if (m_positionConfirmed.load()) return;
    }
  }

  // Puts the window back on top now and then, once it is placed.
  void OnTimer(HWND window) {
    const DWORD interval = tdap::CurrentViewerSettings().topmostTimerInterval;
    const DWORD now = timeGetTime();
    if (interval == 0 || now - m_lastTopmost < interval) return;
    m_lastTopmost = now;
    EnterCriticalSection(&m_modeLock);
    const RECT rect = m_rect;
    const bool sized = m_local.mode.width != 0 && m_local.mode.height != 0;
    LeaveCriticalSection(&m_modeLock);
    if (!sized || rect.bottom <= 100 || !m_positionConfirmed.load()) return;
    SetWindowPos(window, HWND_TOPMOST, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top,
                 SWP_NOCOPYBITS);
  }

  std::atomic<ULONG> m_refs{1};
  CRITICAL_SECTION m_modeLock;
  TdViewerPlacement m_local;
  SHORT m_originX = 0, m_originY = 0;
  RECT m_rect{};
  std::vector<TDBUS_DISPLAY_MODE> m_modes;
  HANDLE m_destroyed = nullptr;
  std::atomic<HWND> m_window{nullptr};
  std::atomic<DWORD> m_windowThread{0};
  DWORD m_creatingThread = 0;
  UINT_PTR m_timer = 0;
  DWORD m_lastTopmost = 0;
  std::atomic<bool> m_positionConfirmed{false};
};

class CTandorVirtualDisplay : public KQC_Unknown, public ITandorVirtualDisplay {
 public:
  explicit CTandorVirtualDisplay(IUnknown* outer) : KQC_Unknown(outer) { InterlockedIncrement(&g_viewers); }

  KQ_FORWARD_IUNKNOWN()
  HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    if (IsEqualGUID(riid, IID_ITandorVirtualDisplay)) return GetInterface(static_cast<ITandorVirtualDisplay*>(this), ppv);
    return KQC_Unknown::NonDelegatingQueryInterface(riid, ppv);
  }

  HRESULT Init(ULONG gdiDisplayNumber, const WCHAR* deviceName, const TdViewerPlacement* placement,
               const TDBUS_DISPLAY_MODE* modes, ULONG modeCount) {
    if (deviceName == nullptr || placement == nullptr || deviceName[0] == 0 || gdiDisplayNumber > kMaxGdiDisplayNumber)
      return E_INVALIDARG;
    m_core = new (std::nothrow) ViewerCore(*placement, modes, modes != nullptr ? modeCount : 0);
    if (m_core == nullptr || !m_core->Valid()) return E_OUTOFMEMORY;
    StringCchCopyW(m_deviceName, TDAP_PATH_CHARS, deviceName);
    const float sx = tdap::ViewerScaleX(), sy = tdap::ViewerScaleY();
    RECT rect;
    rect.left = static_cast<LONG>(placement->x * sx);
    rect.top = static_cast<LONG>(placement->y * sy);
    rect.right = static_cast<LONG>((placement->x + placement->mode.width) * sx);
    rect.bottom = static_cast<LONG>((placement->y + placement->mode.height) * sy);
    WCHAR title[256] = {};
    StringCchPrintfW(title, 256, u"Tandor Virtual Display %ld", static_cast<LONG>(gdiDisplayNumber));
    return m_core->Create(title, rect) ? S_OK : E_OUTOFMEMORY;
  }

  HRESULT STDMETHODCALLTYPE SetMode(const BYTE*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetOrigin(int x, int y) override {
    m_core->PostMove(x, y);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Enable(bool) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE UpdateRegion(const BYTE*, const BYTE*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Reserved7() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Reserved8() override { return E_NOTIMPL; }

 private:
  ~CTandorVirtualDisplay() override {
    if (m_core != nullptr) {
      m_core->CloseWindow(tdap::CurrentViewerSettings().waitDestroyTime);
      m_core->Release();
    }
    InterlockedDecrement(&g_viewers);
  }

  ViewerCore* m_core = nullptr;
  WCHAR m_deviceName[TDAP_PATH_CHARS] = {};
};

}  // namespace

HRESULT CreateTandorVirtualDisplay(ITandorVirtualDisplay** out, IUnknown* outer, HWND, ULONG gdiDisplayNumber,
                                   const WCHAR* deviceName, const TdViewerPlacement* placement,
                                   const TDBUS_DISPLAY_MODE* modes, ULONG modeCount) {
  if (out == nullptr) return E_INVALIDARG;
  *out = nullptr;
  return KqCreateObject(new (std::nothrow) CTandorVirtualDisplay(outer), IID_ITandorVirtualDisplay,
                        reinterpret_cast<void**>(out), [&](CTandorVirtualDisplay* viewer) {
                          return viewer->Init(gdiDisplayNumber, deviceName, placement, modes, modeCount);
                        });
}

LONG TandorVirtualDisplayCount() { return InterlockedCompareExchange(&g_viewers, 0, 0); }
