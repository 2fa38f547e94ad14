// The link object that CreateTditLink hands out: it owns the input service's proxy (with the
// public sharing control) and the filter and virtual-HID device proxies, passes them the link
// path and the sharing state, keeps what it cannot deliver yet, and reports the peer's side to
// the client.
#pragma once

#include "kq_unknown.h"
#include "tdit_device_interfaces.h"

class CTditLink : public KQC_Unknown, public ITditLink, public ITditKernelServiceCallback {
 public:
  // E_INVALIDARG for a null out or params; E_OUTOFMEMORY. Succeeds without the input service.
  static HRESULT CreateInstance(void** out, IUnknown* outer, const int* params);

  KQ_FORWARD_IUNKNOWN()
  HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  HRESULT STDMETHODCALLTYPE GetLinkPath(WCHAR* path, WCHAR* subPath) override;
  HRESULT STDMETHODCALLTYPE SetLinkPath(const WCHAR* path, const WCHAR* subPath) override;
  HRESULT STDMETHODCALLTYPE GetSharingState(int* state) override;
  HRESULT STDMETHODCALLTYPE SetSharingState(int state) override;
  HRESULT STDMETHODCALLTYPE NotImplemented() override;
  HRESULT STDMETHODCALLTYPE SetKeyboardIndicators(int leds) override;
  // Stores the function and its context together; returns once a call to the client under way
  // has returned (unless made from inside that call), so no call follows SetCallback(null).
  HRESULT STDMETHODCALLTYPE SetCallback(TditLinkCallback callback, void* context) override;

  void STDMETHODCALLTYPE OnPeerSideChanged(int side) override;
  void STDMETHODCALLTYPE OnStateChanged(int mouseMode) override;

 private:
  static constexpr size_t kPathChars = 260;

  explicit CTditLink(IUnknown* outer);
  ~CTditLink() override;
  HRESULT Init(const int* params);
  void Cleanup();
  // True when the input service's proxy was created by this call.
  bool CreateChildren();
  bool CreateChildrenIfMissing();
  void ApplyPending();
  HRESULT GiveProxiesThePath(const char* path);
  void StorePath(const WCHAR* path, const WCHAR* subPath);

  CRITICAL_SECTION m_lock;
  CRITICAL_SECTION m_callbackLock;
  TditLinkCallback m_callback = nullptr;
  void* m_context = nullptr;
  ITditKernelService* m_kernelService = nullptr;
  ITditDevice* m_filterDevice = nullptr;
  ITditDevice* m_hidDevice = nullptr;
  ITditDirectionControl* m_kernelDirection = nullptr;
  int m_filterMask = -1;
  int m_sharingState = 0;
  WCHAR m_path[kPathChars] = {};
  WCHAR m_subPath[kPathChars] = {};
  int m_keyboardIndicators = 0;
  int m_pendingPath = 0;
  int m_pendingState = 0;
  int m_pendingIndicators = 0;
};
