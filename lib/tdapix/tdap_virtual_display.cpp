#include "tdap_virtual_display.h"

#include <strsafe.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "kq_unknown.h"
#include "tdap_frame_buffers.h"
#include "tdap_frame_message.h"
#include "tdap_local_mode_choice.h"
#include "tdap_lock_hold.h"
#include "tdap_region_queue.h"
#include "tdap_viewer_window.h"

namespace {

using tdap::LockHold;
using tdap::TdPixelRect;

constexpr UINT_PTR kServiceTimer = 1;
constexpr int kPlacementAttempts = 20;
constexpr WORD kDevModeSize = 220;
constexpr ULONG kRawBytesPerPixel = 3;

volatile LONG g_viewers = 0;

bool SameRect(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// What the buffers hold for a screen of width x height: 32 pixels more each way, rounded to 16.
ULONGLONG BufferPixelsFor(ULONG width, ULONG height) {
  return static_cast<ULONGLONG>((width + 32) & ~15u) * static_cast<ULONGLONG>((height + 32) & ~15u);
}

// Regions go to the window only while the peer's display is shown as it is: the same size, depth
// and place. The rotation is the peer's own (its pixels come turned) and the refresh rate the
// monitor's choice.
bool ShowsPeer(const TdViewerPlacement& local, const TdViewerPlacement& peer) {
  return local.mode.width == peer.mode.width && local.mode.height == peer.mode.height &&
         local.mode.bitsPerPixel == peer.mode.bitsPerPixel && local.x == peer.x && local.y == peer.y;
}

bool SameMode(const DEVMODEW& current, const tdap::TdMonitorMode& mode) {
  return current.dmPelsWidth == mode.width && current.dmPelsHeight == mode.height &&
         current.dmBitsPerPel == mode.bitsPerPixel && current.dmDisplayFrequency == mode.refresh;
}

// A raw region's rows lie inside its payload.
bool RawRowsInside(const tdap::TdFrameRegion& region, ULONG stride) {
  const ULONGLONG rowBytes = static_cast<ULONGLONG>(region.width) * kRawBytesPerPixel;
  if (stride < rowBytes) return false;
  return static_cast<ULONGLONG>(region.height - 1) * stride + rowBytes <= region.payloadLength;
}

LONG RoundDownTo3(LONG v) { return v / 3 * 3; }
LONG RoundUpTo3(LONG v) { return (v + 2) / 3 * 3; }

// What the viewer and its window share. It lives while the viewer object holds it and while the
// window exists, whichever ends last, so the window's thread never reaches freed state.
class ViewerCore final : public tdap::TdViewerWindowOwner {
 public:
  ViewerCore(const WCHAR* deviceName, const TdViewerPlacement& placement, const TDBUS_DISPLAY_MODE* modes, ULONG count)
      : m_deviceName(deviceName), m_local(placement), m_modes(modes, modes + count) {
    InitializeCriticalSection(&m_modeLock);
    m_peer.mode.rotation = 1;
    m_destroyed = CreateEventW(nullptr, TRUE, TRUE, nullptr);
  }

  bool Valid() const { return m_destroyed != nullptr; }
  HRESULT GrowForLocalMode() { return m_buffers.Grow(BufferPixelsFor(m_local.mode.width, m_local.mode.height)); }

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
    m_enabled.store(false);
    m_regions.Flush();
    HWND window = m_window.load();
    if (window == nullptr) return;
    if (GetCurrentThreadId() == m_windowThread.load() && DestroyWindow(window)) return;
    PostMessageW(window, WM_CLOSE, 0, 0);
    WaitForSingleObject(m_destroyed, waitMs);
  }

  void PostMove(int x, int y) {
    {
      LockHold hold(m_modeLock);
      m_peer.x = static_cast<SHORT>(x);
      m_peer.y = static_cast<SHORT>(y);
    }
    Post(tdap::WM_VD_MOVE, 1);
  }

  // {u16 width, height, bits per pixel, refresh; u8 rotation 1..4}; a quarter or three-quarter
  // turn comes as turned pixels, height x width.
  HRESULT SetPeerMode(const BYTE* block) {
    const USHORT width = tdap::ReadU16(block), height = tdap::ReadU16(block + 2);
    const USHORT depth = tdap::ReadU16(block + 4), refresh = tdap::ReadU16(block + 6);
    const BYTE rotation = block[8];
    if (width == 0 || height == 0 || depth == 0 || refresh == 0) return E_INVALIDARG;
    const bool turned = rotation == 2 || rotation == 4;
    bool reshaped = false;
    {
      LockHold hold(m_modeLock);
      const tdap::TdMonitorMode before = m_requested;
      m_requested = {turned ? height : width, turned ? width : height, depth, refresh, rotation, 0};
      m_peer.mode = m_requested;
      reshaped = before.width != m_requested.width || before.height != m_requested.height;
    }
    // What the frame holds is of the peer's former picture; its regions come after this.
    if (reshaped) m_buffers.Clear();
    RequestModeApply();
    m_enabled.store(true);
    return S_OK;
  }

  void Enable(bool on) {
    if (on) {
      m_enabled.store(true);
      Post(tdap::WM_VD_MOVE, 1);
      return;
    }
    if (m_enabled.load()) {
      m_buffers.Clear();
      RequestFullUpdate();
    }
    m_enabled.store(false);
  }

  HRESULT UpdateRegion(const BYTE* header, const BYTE* data) {
    if (!m_enabled.load()) return S_OK;
    const tdap::TdFrameRegion region = tdap::ReadFrameRegion(header);
    // A region copied for a frame size that the window's thread has just changed is copied again
    // for the new one.
    HRESULT result = kLayoutChanged;
    for (int attempt = 0; attempt < 2 && result == kLayoutChanged; ++attempt) result = UpdateRegionIn(region, data);
    return result == kLayoutChanged ? S_OK : result;
  }

  static constexpr HRESULT kLayoutChanged = S_FALSE;

  HRESULT UpdateRegionIn(const tdap::TdFrameRegion& region, const BYTE* data) {
    const ULONG layout = m_buffers.Layout();
    TdViewerPlacement local, peer;
    {
      LockHold hold(m_modeLock);
      local = m_local;
      peer = m_peer;
    }
    const LONG width = local.mode.width, height = local.mode.height;
    const LONG left = std::min<LONG>(region.x, width), right = std::min<LONG>(region.x + region.width, width);
    const LONG top = std::min<LONG>(region.y, height), bottom = std::min<LONG>(region.y + region.height, height);
    const TdPixelRect clipped{left, top, right - left, bottom - top};
    const bool inside = clipped.width > 0 && clipped.height > 0;
    if (inside) {
      const HRESULT copied =
          CopyRegion(region, data, clipped, static_cast<ULONG>(width), static_cast<ULONG>(height), layout);
      if (copied != S_OK) return copied;
    }
    if (!ShowsPeer(local, peer)) {
      RequestModeApply();
    } else if (inside) {
      QueueRect(RECT{left, top, right, bottom});
    }
    return S_OK;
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
      case tdap::WM_VD_APPLY_MODE:
        m_pendingModes.fetch_sub(1);
        ApplyLocalMode(window, wParam != 0);
        return 0;
      case tdap::WM_VD_MOVE: {
        SHORT x = 0, y = 0;
        {
          LockHold hold(m_modeLock);
          x = m_peer.x;
          y = m_peer.y;
        }
        SetPosition(window, x, y, false, wParam != 0);
        return 0;
      }
      case tdap::WM_VD_PAINT_RECT:
        PaintOnWindow(window, RECT{HIWORD(wParam), LOWORD(wParam), HIWORD(lParam), LOWORD(lParam)});
        return 0;
      case tdap::WM_VD_PAINT_QUEUED:
        PaintQueuedOnWindow(window);
        return 0;
      case WM_PAINT: {
        PAINTSTRUCT paint;
        BeginPaint(window, &paint);
        EndPaint(window, &paint);
        RequestFullUpdate();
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

  void Post(UINT message, WPARAM wParam) {
    if (HWND window = m_window.load()) PostMessageW(window, message, wParam, 0);
  }

  // At most one mode-apply request waits for the window's thread.
  void RequestModeApply() {
    int none = 0;
    if (m_pendingModes.compare_exchange_strong(none, 1)) Post(tdap::WM_VD_APPLY_MODE, 1);
  }

  // S_OK, E_FAIL for a region dropped, kLayoutChanged.
  HRESULT CopyRegion(const tdap::TdFrameRegion& region, const BYTE* data, const TdPixelRect& clipped, ULONG width,
                     ULONG height, ULONG layout) {
    // The buffers are grown before a local mode is taken, so this holds; it guards the copy.
    if (m_buffers.Capacity() < static_cast<ULONGLONG>(width) * height) return E_FAIL;
    if (region.pixelCode == tdap::kTdgtJpeg) {
      const int decoded =
          m_buffers.DecodeIn(data, region.payloadLength, clipped, region.width, region.height, width, layout);
      if (decoded == tdap::TdFrameBuffers::kLayoutChanged) return kLayoutChanged;
      return decoded == tdap::kJpegDecoded ? S_OK : E_FAIL;
    }
    if (region.pixelCode != tdap::kTdgtRaw24) return E_FAIL;
    const ULONG stride = region.rawStride != 0 ? region.rawStride : region.width * kRawBytesPerPixel;
    if (!RawRowsInside(region, stride)) return E_FAIL;
    return m_buffers.CopyIn(data, stride, clipped, width, layout) ? S_OK : kLayoutChanged;
  }

  void QueueRect(const RECT& rect) {
    switch (m_regions.Add(rect)) {
      case tdap::TdRegionQueue::Added::kMerged:
        return;
      case tdap::TdRegionQueue::Added::kQueued:
        Post(tdap::WM_VD_PAINT_QUEUED, 0);
        return;
      case tdap::TdRegionQueue::Added::kFull:
        RequestFullUpdate();
        return;
    }
  }

  void RequestFullUpdate() {
    LONG width = 0, height = 0;
    {
      LockHold hold(m_modeLock);
      width = m_local.mode.width;
      height = m_local.mode.height;
    }
    m_regions.QueueWhole(width, height);
    Post(tdap::WM_VD_PAINT_QUEUED, 0);
  }

  // The monitor takes the peer's mode, or the smallest listed one that holds it with the picture
  // centred. The buffers are grown for the chosen mode first: a mode they cannot hold is not set.
  void ApplyLocalMode(HWND window, bool force) {
    DEVMODEW current{};
    current.dmSize = kDevModeSize;
    if (EnumDisplaySettingsW(m_deviceName.c_str(), ENUM_CURRENT_SETTINGS, &current)) {
      tdap::TdMonitorMode requested{};
      {
        LockHold hold(m_modeLock);
        m_peer.x = static_cast<SHORT>(current.dmPosition.x);
        m_peer.y = static_cast<SHORT>(current.dmPosition.y);
        requested = m_requested;
      }
      if (SameMode(current, requested) && !force) {
        m_enabled.store(true);
      } else {
        SwitchMonitorTo(requested);
      }
    }
    SHORT x = 0, y = 0;
    {
      LockHold hold(m_modeLock);
      x = m_peer.x;
      y = m_peer.y;
    }
    SetPosition(window, x, y, false, force);
  }

  void SwitchMonitorTo(const tdap::TdMonitorMode& requested) {
    TDBUS_DISPLAY_MODE chosen{requested.width, requested.height, requested.bitsPerPixel, requested.refresh};
    if (!tdap::ChooseLocalMode(m_modes.data(), static_cast<ULONG>(m_modes.size()), &chosen)) return;
    if (FAILED(m_buffers.Grow(BufferPixelsFor(chosen.Width, chosen.Height)))) return;
    DEVMODEW mode{};
    mode.dmSize = kDevModeSize;
    mode.dmFields = DM_BITSPERPEL | DM_PELSWIDTH | DM_PELSHEIGHT | DM_DISPLAYFREQUENCY;
    mode.dmBitsPerPel = chosen.BitsPerPixel;
    mode.dmPelsWidth = chosen.Width;
    mode.dmPelsHeight = chosen.Height;
    mode.dmDisplayFrequency = chosen.Frequency;
    if (ChangeDisplaySettingsExW(m_deviceName.c_str(), &mode, nullptr, ChangeFlags(), nullptr) != DISP_CHANGE_SUCCESSFUL)
      return;
    auto takeMode = [&] {
      LockHold hold(m_modeLock);
      m_offsetX = static_cast<SHORT>((chosen.Width - requested.width) / 2);
      m_offsetY = static_cast<SHORT>((chosen.Height - requested.height) / 2);
      m_local.mode = {chosen.Width, chosen.Height, chosen.BitsPerPixel, chosen.Frequency, m_local.mode.rotation, 0};
      // A mode the peer set meanwhile stays for the request it posted.
      if (std::memcmp(&m_requested, &requested, sizeof(requested)) == 0)
        m_peer.mode = {chosen.Width, chosen.Height, chosen.BitsPerPixel, chosen.Frequency, requested.rotation, 0};
    };
    tdap::TdFrameSize before{};
    {
      LockHold hold(m_modeLock);
      before = {m_local.mode.width, m_local.mode.height};
    }
    // The frame's rows are as long as the new width: what they held is laid out again for it, and
    // a region on its way in is copied again for the new size.
    if (before.width != chosen.Width || before.height != chosen.Height)
      m_buffers.Relayout(before, {chosen.Width, chosen.Height}, takeMode);
    else
      takeMode();
    m_enabled.store(true);
  }

  DWORD ChangeFlags() {
    DWORD flags = CDS_UPDATEREGISTRY | CDS_RESET;
    DISPLAY_DEVICEW device{};
    device.cb = sizeof(device);
    if (EnumDisplayDevicesW(m_deviceName.c_str(), 0, &device, 0) &&
        (device.StateFlags & DISPLAY_DEVICE_PRIMARY_DEVICE) != 0 &&
        (device.StateFlags & DISPLAY_DEVICE_MIRRORING_DRIVER) == 0) {
      flags |= CDS_SET_PRIMARY;
    }
    return flags;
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
    RECT rect{};
    {
      LockHold hold(m_modeLock);
      const bool moved = x != m_local.x || y != m_local.y;
      if (!moved && !force) return;
      m_local.x = x;
      m_local.y = y;
      rect = ScaledRect(x, y);
      m_rect = rect;
    }
    m_positionConfirmed.store(false);
    ShowWindow(window, SW_SHOW);
    SetActiveWindow(window);
    if (GetForegroundWindow() != window) SetForegroundWindow(window);
    PlaceWindow(window, rect, asynchronousOnly);
    // While the monitor has no mode that shows the peer's, the frame buffer is kept, not shown.
    if (!ShowsPeerNow()) return;
    BlackenBorder(window);
    RequestFullUpdate();
  }

  // A centred picture leaves a border that nothing paints: it is made black first.
  void BlackenBorder(HWND window) {
    {
      LockHold hold(m_modeLock);
      if (m_offsetX == 0 && m_offsetY == 0) return;
    }
    HDC dc = GetDC(window);
    if (dc == nullptr) return;
    RECT client{};
    GetClientRect(window, &client);
    FillRect(dc, &client, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    ReleaseDC(window, dc);
  }

  bool ShowsPeerNow() {
    LockHold hold(m_modeLock);
    return ShowsPeer(m_local, m_peer);
  }

  void PlaceWindow(HWND window, const RECT& rect, bool asynchronousOnly) {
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

  void PaintOnWindow(HWND window, const RECT& rect) {
    HDC dc = GetDC(window);
    if (dc == nullptr) return;
    PaintRect(dc, rect);
    GdiFlush();
    ReleaseDC(window, dc);
  }

  void PaintQueuedOnWindow(HWND window) {
    HDC dc = GetDC(window);
    if (dc == nullptr) return;
    bool painted = false;
    RECT rect{};
    while (m_regions.TakeNext(&rect)) {
      PaintRect(dc, rect);
      painted = true;
    }
    if (painted) GdiFlush();
    ReleaseDC(window, dc);
  }

  // One rectangle of the frame buffer onto the window, where the centring offset and the
  // viewer's scale put it.
  HRESULT PaintRect(HDC dc, RECT rect) {
    TdViewerPlacement local;
    SHORT offsetX = 0, offsetY = 0;
    {
      LockHold hold(m_modeLock);
      local = m_local;
      offsetX = m_offsetX;
      offsetY = m_offsetY;
    }
    if (rect.left < 0 || rect.top < 0 || rect.right < 0 || rect.bottom < 0) return E_INVALIDARG;
    if (tdap::ViewerScaleMode() == 3) {
      rect = RECT{RoundDownTo3(rect.left), RoundDownTo3(rect.top), RoundUpTo3(rect.right), RoundUpTo3(rect.bottom)};
    }
    const LONG width = local.mode.width, height = local.mode.height;
    rect = RECT{std::min(rect.left, width), std::min(rect.top, height), std::min(rect.right, width),
                std::min(rect.bottom, height)};
    if (m_buffers.Capacity() < static_cast<ULONGLONG>(width) * height) return E_FAIL;
    const TdPixelRect from{rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top};
    if (from.width <= 0 || from.height <= 0) return E_INVALIDARG;
    const float sx = tdap::ViewerScaleX(), sy = tdap::ViewerScaleY();
    const LONG destX = sx == 1.0f ? offsetX + rect.left : static_cast<LONG>((offsetX + rect.left) * sx);
    const LONG destWidth = sx == 1.0f ? from.width : static_cast<LONG>(from.width * sx);
    const LONG destY = sy == 1.0f ? offsetY + rect.top : static_cast<LONG>((offsetY + rect.top) * sy);
    const LONG destHeight = sy == 1.0f ? from.height : static_cast<LONG>(from.height * sy);
    const bool drawn = m_buffers.PaintOut(from, static_cast<ULONG>(width), [&](const BYTE* dib) {
      if (destWidth != from.width || destHeight != from.height) SetStretchBltMode(dc, HALFTONE);
      BITMAPINFO info{};
      info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
      info.bmiHeader.biWidth = from.width;
      info.bmiHeader.biHeight = -from.height;
      info.bmiHeader.biPlanes = 1;
      info.bmiHeader.biBitCount = 32;
      info.bmiHeader.biCompression = BI_RGB;
      return StretchDIBits(dc, destX, destY, destWidth, destHeight, 0, 0, from.width, from.height, dib, &info,
                           DIB_RGB_COLORS, SRCCOPY) != 0;
    });
    return drawn ? S_OK : E_FAIL;
  }

  // Puts the window back on top now and then, once it is placed.
  void OnTimer(HWND window) {
    const DWORD interval = tdap::CurrentViewerSettings().topmostTimerInterval;
    const DWORD now = timeGetTime();
    if (interval == 0 || now - m_lastTopmost < interval) return;
    m_lastTopmost = now;
    RECT rect{};
    bool sized = false;
    {
      LockHold hold(m_modeLock);
      rect = m_rect;
      sized = m_local.mode.width != 0 && m_local.mode.height != 0;
    }
    if (!sized || rect.bottom <= 100 || !m_positionConfirmed.load()) return;
    SetWindowPos(window, HWND_TOPMOST, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top,
                 SWP_NOCOPYBITS);
  }

  std::atomic<ULONG> m_refs{1};
  const std::u16string m_deviceName;
  CRITICAL_SECTION m_modeLock;
  TdViewerPlacement m_local;
  // The peer's mode as it is shown (once a local mode is chosen, that mode), and the monitor's
  // place as the origin.
  TdViewerPlacement m_peer{};
  // The peer's mode as it came: every apply, however often asked for, chooses and centres for it.
  tdap::TdMonitorMode m_requested{};
  SHORT m_offsetX = 0, m_offsetY = 0;
  RECT m_rect{};
  const std::vector<TDBUS_DISPLAY_MODE> m_modes;
  tdap::TdFrameBuffers m_buffers;
  tdap::TdRegionQueue m_regions;
  std::atomic<bool> m_enabled{false};
  std::atomic<int> m_pendingModes{0};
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
    m_core = new (std::nothrow) ViewerCore(deviceName, *placement, modes, modes != nullptr ? modeCount : 0);
    if (m_core == nullptr || !m_core->Valid()) return E_OUTOFMEMORY;
    if (FAILED(m_core->GrowForLocalMode())) return E_INVALIDARG;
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

  HRESULT STDMETHODCALLTYPE SetMode(const BYTE* mode) override {
    return mode == nullptr ? E_INVALIDARG : m_core->SetPeerMode(mode);
  }
  HRESULT STDMETHODCALLTYPE SetOrigin(int x, int y) override {
    m_core->PostMove(x, y);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Enable(bool on) override {
    m_core->Enable(on);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE UpdateRegion(const BYTE* header, const BYTE* data) override {
    return header == nullptr || data == nullptr ? E_INVALIDARG : m_core->UpdateRegion(header, data);
  }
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
