// The proxy of the virtual HID device: feature reports of its vendor collection carry the link
// path and the other requests of the library.
#pragma once

#include "kq_unknown.h"
#include "tdit_device_interfaces.h"

// The vendor collection's feature reports the library uses.
constexpr BYTE TDIT_FEATURE_LINK_PATH = 0x30;
constexpr BYTE TDIT_FEATURE_INPUT_MODES = 0x31;
constexpr ULONG kTditFeatureDataBytes = 260;

class CTditHidDevice : public KQC_Unknown, public ITditDevice {
 public:
  // E_INVALIDARG for a null out; E_FAIL without the hid.dll functions or when the enumeration
  // fails; E_OUTOFMEMORY when the collection found cannot be opened. Without the collection the
  // proxy exists with no handle and its requests fail with E_FAIL.
  static HRESULT CreateInstance(ITditDevice** out);

  KQ_FORWARD_IUNKNOWN()
  HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
  HRESULT STDMETHODCALLTYPE GetName(char* buffer, UINT32 length) override;
  HRESULT STDMETHODCALLTYPE SetName(const char* path) override;
  // A feature request with report id = code: a set of inLength bytes, else a get of outLength
  // bytes; more than 260 data bytes is E_INVALIDARG.
  HRESULT STDMETHODCALLTYPE Control(ULONG code, const void* in, ULONG inLength, void* out, ULONG outLength) override;

 private:
  CTditHidDevice();
  ~CTditHidDevice() override;
  HRESULT Init();

  CRITICAL_SECTION m_lock;
  HANDLE m_device = INVALID_HANDLE_VALUE;
};

// The path ("<device path>\Tandor") of the first present HID interface that is the virtual
// device's vendor collection, or an empty path; S_OK after a complete enumeration.
HRESULT TditFindVendorCollection(const GUID* hidClass, WCHAR* path, size_t pathChars);
