// The input library's client interface: its one export (taken with GetProcAddress), the link
// object and the three public controls the system library drives, and the callback to the client.
#pragma once

#include <windows.h>
#include <unknwn.h>

#include "kq_guid.h"

// The library's file name, by which the system library loads it: "tditapix.dll", and "tditapi.dll" in
// the x86 build.
#ifdef _WIN64
constexpr const WCHAR* TDIT_LIBRARY_NAME = u"tditapix.dll";
#else
constexpr const WCHAR* TDIT_LIBRARY_NAME = u"tditapi.dll";
#endif

// The input library's family: {61706933-NNNN-7665-6C6B-61726F6E646F}.
constexpr unsigned kTditFamily = 0x33;
KQ_DEFINE_IID(IID_ITditLink, kTditFamily, 0x0000);
KQ_DEFINE_IID(IID_ITditSharingControl, kTditFamily, 0x0001);
KQ_DEFINE_IID(IID_ITditKeyboardControl, kTditFamily, 0x0003);
KQ_DEFINE_IID(IID_ITditTouchControl, kTditFamily, 0x0005);

// One key for the input driver to inject on this computer: kind 1 character, 2 virtual key,
// 4 scan code; break flag bit 0 key up, bit 1 extended.
#pragma pack(push, 1)
struct TditKeyRecord {
  BYTE kind;
  BYTE breakFlag;
  USHORT reserved1;
  USHORT code;
  USHORT reserved2;
};
#pragma pack(pop)
static_assert(sizeof(TditKeyRecord) == 8);

// The link's events: code 1 a keyboard-indicator value for the peer, 2 the peer's side.
constexpr int TDIT_EVENT_KEYBOARD_INDICATORS = 1;
constexpr int TDIT_EVENT_PEER_SIDE = 2;
typedef void (*TditLinkCallback)(void* context, int code, const int* value, int reserved);

struct ITditLink : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetLinkPath(WCHAR* path, WCHAR* subPath) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetLinkPath(const WCHAR* path, const WCHAR* subPath) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetSharingState(int* state) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetSharingState(int state) = 0;
  virtual HRESULT STDMETHODCALLTYPE NotImplemented() = 0;
  virtual HRESULT STDMETHODCALLTYPE SetKeyboardIndicators(int leds) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetCallback(TditLinkCallback callback, void* context) = 0;
};

struct ITditSharingControl : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Switch(int toRemote) = 0;
  virtual HRESULT STDMETHODCALLTYPE Enable(int on) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetPeerSide(int* side) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetPeerSide(int side) = 0;
};

struct ITditKeyboardControl : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE RegisterHotKey(BYTE slot, BYTE count, const TditKeyRecord* keys) = 0;
  virtual HRESULT STDMETHODCALLTYPE UnregisterHotKey(BYTE slot) = 0;
  virtual HRESULT STDMETHODCALLTYPE SendKeys(BYTE count, const TditKeyRecord* keys) = 0;
};

struct ITditTouchControl : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE EnableTouchSlot(ULONG index, int value) = 0;
  virtual HRESULT STDMETHODCALLTYPE SendContacts(BYTE device, BYTE count, USHORT value, const BYTE* contacts) = 0;
};

// params[0] is the filter mask (1 keyboard, 2 mouse, 8 touch); params[1] is not read.
typedef HRESULT (*PFN_CREATE_TDIT_LINK)(void** out, IUnknown* outer, const int* params);
