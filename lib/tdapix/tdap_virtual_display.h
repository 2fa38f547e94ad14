// CTandorVirtualDisplay, one viewer of the computer in link mode 2: the window over one local
// monitor that shows the peer's virtual display attached for it. It is made hidden on the thread
// that creates it (the client's window thread) and shown at its first placement; released on any
// thread, it destroys its window there or has the window's thread do it.
//
// The frame reader hands it the peer's mode, power and regions on its own thread. The monitor is
// switched, on the window's thread, to the peer's mode or the smallest listed one that holds it
// (the picture centred); regions go into a 24-bit frame buffer of the local mode and, while the
// monitor shows the peer's mode, are painted from the window's thread. While no listed mode holds
// the peer's, regions still enter the frame buffer, nothing is painted and the mode is asked for
// again.
#pragma once

#include <windows.h>
#include <unknwn.h>

#include "tdap_api.h"
#include "tdap_monitor_record.h"
#include "tdap_socket.h"

TDAP_DEFINE_IID(IID_ITandorVirtualDisplay, 0x07);

struct ITandorVirtualDisplay : public IUnknown {
  // {u16 width, height, bits per pixel, refresh; u8 rotation 1..4} of the peer's display; with a
  // quarter or three-quarter turn its frames are height x width.
  virtual HRESULT STDMETHODCALLTYPE SetMode(const BYTE* mode) = 0;
  // The monitor's place on this computer's desktop: the window moves there.
  virtual HRESULT STDMETHODCALLTYPE SetOrigin(int x, int y) = 0;
  // Off: the window turns black and regions are dropped; on: the window is placed again.
  virtual HRESULT STDMETHODCALLTYPE Enable(bool on) = 0;
  // The region header of a frame update (its message from the display id on) and its payload;
  // E_FAIL for a region dropped (a payload that does not hold it, a JPEG of another size).
  virtual HRESULT STDMETHODCALLTYPE UpdateRegion(const BYTE* header, const BYTE* data) = 0;
  virtual HRESULT STDMETHODCALLTYPE Reserved7() = 0;
  virtual HRESULT STDMETHODCALLTYPE Reserved8() = 0;
};

#pragma pack(push, 1)
// The monitor's mode and its place on the desktop, as the monitor record holds them.
struct TdViewerPlacement {
  tdap::TdMonitorMode mode;
  SHORT x, y;
};
#pragma pack(pop)
static_assert(sizeof(TdViewerPlacement) == 14);

constexpr ULONG kMaxGdiDisplayNumber = 32;

// The window class must be registered (RegisterViewerClass). E_INVALIDARG for a null out pointer,
// name or placement, an empty name or a GDI display number above 32; E_OUTOFMEMORY when the
// window cannot be made.
HRESULT CreateTandorVirtualDisplay(ITandorVirtualDisplay** out, IUnknown* outer, HWND notifyWindow,
                                   ULONG gdiDisplayNumber, const WCHAR* deviceName,
                                   const TdViewerPlacement* placement, const TDBUS_DISPLAY_MODE* modes,
                                   ULONG modeCount);

// Viewer objects alive in the process.
LONG TandorVirtualDisplayCount();
