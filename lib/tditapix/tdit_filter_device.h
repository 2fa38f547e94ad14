// The proxy of the input filter driver's control device: it hands the filter the link path and
// the input classes to capture.
#pragma once

#include "kq_unknown.h"
#include "tdit_device_interfaces.h"

class CTditFilterDevice : public KQC_Unknown, public ITditDevice {
 public:
  // E_INVALIDARG for a null out; E_OUTOFMEMORY when the filter's control device is absent;
  // E_FAIL when it refuses the version or the filter mask.
  static HRESULT CreateInstance(ITditDevice** out, IUnknown* outer, ULONG filterMask);

  KQ_FORWARD_IUNKNOWN()
  HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
  HRESULT STDMETHODCALLTYPE GetName(char* buffer, UINT32 length) override;
  HRESULT STDMETHODCALLTYPE SetName(const char* path) override;
  HRESULT STDMETHODCALLTYPE Control(ULONG code, const void* in, ULONG inLength, void* out, ULONG outLength) override;

 private:
  explicit CTditFilterDevice(IUnknown* outer);
  ~CTditFilterDevice() override;
  HRESULT Open(ULONG filterMask);
  void Close();

  CRITICAL_SECTION m_lock;
  HANDLE m_device = INVALID_HANDLE_VALUE;
  ULONG m_version = 0;
};
