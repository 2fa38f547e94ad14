// The interfaces that pass only between the input library's own objects: a kernel component's
// proxy (ITditDevice), the input service's proxy with its callback to the link, and the
// direction control that carries the link's sharing state.
#pragma once

#include <windows.h>
#include <unknwn.h>

#include "tdit_api.h"

KQ_DEFINE_IID(IID_ITditDevice, kTditFamily, 0x1001);
KQ_DEFINE_IID(IID_ITditKernelService, kTditFamily, 0x1002);
KQ_DEFINE_IID(IID_ITditKernelServiceCallback, kTditFamily, 0x1003);
KQ_DEFINE_IID(IID_ITditDirectionControl, kTditFamily, 0x1005);

// Control's results: 0 on success; E_FAIL when the device is not open; the Win32 error of a
// failed system call (not an HRESULT), or E_FAIL when there is none. Callers test for non-zero.
struct ITditDevice : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetName(char* buffer, UINT32 length) = 0;
  // A null or empty path tells the component to stop using the link.
  virtual HRESULT STDMETHODCALLTYPE SetName(const char* path) = 0;
  virtual HRESULT STDMETHODCALLTYPE Control(ULONG code, const void* in, ULONG inLength, void* out, ULONG outLength) = 0;
};

struct ITditKernelServiceCallback : public IUnknown {
  virtual void STDMETHODCALLTYPE OnPeerSideChanged(int side) = 0;
  virtual void STDMETHODCALLTYPE OnStateChanged(int mouseMode) = 0;
};

struct ITditKernelService : public ITditDevice {
  // Not reference-counted; null stops the callbacks and waits for one under way to return.
  virtual HRESULT STDMETHODCALLTYPE SetCallback(ITditKernelServiceCallback* callback) = 0;
  virtual HRESULT STDMETHODCALLTYPE KeyboardIndicators(int set, SHORT* leds) = 0;
};

// The input mode (0..15) given to every input class at once.
struct ITditDirectionControl : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetMode(int* mode) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetMode(ULONG mode) = 0;
};
