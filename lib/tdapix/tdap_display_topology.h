// This computer's monitor configuration as objects: adapters and paths that can be read and
// edited, applied to Windows all at once when the topology commits. Two kinds stand behind one
// interface: one over the display-configuration functions (Windows 7 class on), one over the older
// GDI device functions. A path that shows one of the peer's monitors attached through the bus
// driver also answers ITandorRemoteDisplay.
#pragma once

#include <windows.h>
#include <unknwn.h>

#include <string>
#include <vector>

#include "tdap_api.h"

TDAP_DEFINE_IID(IID_ITandorDisplayTopology, 0x10);
TDAP_DEFINE_IID(IID_ITandorDisplayObject, 0x11);
TDAP_DEFINE_IID(IID_ITandorDisplayAdapter, 0x12);
TDAP_DEFINE_IID(IID_ITandorDisplayPath, 0x13);
TDAP_DEFINE_IID(IID_ITandorCcdDisplayAdapter, 0x14);
TDAP_DEFINE_IID(IID_ITandorCcdDisplayPath, 0x15);
TDAP_DEFINE_IID(IID_ITandorGdiDisplayPath, 0x17);
TDAP_DEFINE_IID(IID_ITandorRemoteDisplay, 0x18);

// A path's mode: rotation 1 identity, 2 90°, 3 180°, 4 270°.
#pragma pack(push, 1)
struct TdapPathMode {
  USHORT width;
  USHORT height;
  USHORT bitsPerPixel;
  USHORT refreshRate;
  BYTE rotation;
  BYTE zero;
};
#pragma pack(pop)
static_assert(sizeof(TdapPathMode) == 10);

// An adapter's LUID (low part, high part) and 8 zero bytes.
constexpr ULONG kTdapAdapterIdBytes = 16;

// Monitor target ids of the link's virtual displays: this base + the link display number (bit 7
// of the id may be set as well).
constexpr ULONG kTdapRemoteTargetBase = 0x55443300;

// One remote display slot of the master graphic, as topologies are given the table: the
// descriptor as received (its first u32 the display id; length 0 marks a free slot) and the
// attach payload's fields.
struct TdapRemoteDisplaySlot {
  BYTE* descriptor = nullptr;
  ULONG capacity = 0;
  ULONG length = 0;
  USHORT width = 0, height = 0, bitsPerPixel = 0, refreshRate = 0;
  SHORT x = 0, y = 0;
  LONG linkDisplayNumber = -1;
  BYTE peerDisplayNumber = 0;
};

// The topology's copy of one remote display whose link display number is known.
struct TdapRemoteDisplay {
  std::vector<BYTE> descriptor;
  ULONG displayId = 0xFFFFFFFFu;
  USHORT width = 0, height = 0, bitsPerPixel = 0;
  SHORT x = 0, y = 0;
  LONG linkDisplayNumber = -1;
};

struct ITandorDisplayObject : public IUnknown {};

struct ITandorDisplayAdapter : public ITandorDisplayObject {
  virtual ULONG STDMETHODCALLTYPE GetIndex() = 0;
  virtual HRESULT STDMETHODCALLTYPE GetAdapterId(BYTE* id) = 0;
  // String getters: a null buffer or size 0 asks for the length; otherwise at most size - 1
  // characters and the terminator, and the count copied.
  virtual ULONG STDMETHODCALLTYPE GetDevicePath(WCHAR* buffer, ULONG size) = 0;
  virtual ULONG STDMETHODCALLTYPE GetDeviceString(WCHAR* buffer, ULONG size) = 0;
};

struct ITandorCcdDisplayAdapter : public ITandorDisplayAdapter {};

struct ITandorDisplayPath : public ITandorDisplayObject {
  virtual ULONG STDMETHODCALLTYPE GetIndex() = 0;
  virtual ULONG STDMETHODCALLTYPE GetSystemIndex() = 0;
  virtual BOOL STDMETHODCALLTYPE IsActive() = 0;
  virtual HRESULT STDMETHODCALLTYPE SetActive(int on) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetSourceAdapter(ITandorDisplayAdapter** out) = 0;
  virtual ULONG STDMETHODCALLTYPE GetSourceId() = 0;
  virtual LONG STDMETHODCALLTYPE GetDisplayNumber() = 0;
  virtual ULONG STDMETHODCALLTYPE GetDeviceName(WCHAR* buffer, ULONG size) = 0;
  virtual BOOL STDMETHODCALLTYPE HasMode() = 0;
  virtual HRESULT STDMETHODCALLTYPE GetMode(TdapPathMode* mode) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetMode(const TdapPathMode* mode) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetPosition(SHORT* x, SHORT* y) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetPosition(int x, int y) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetTargetAdapter(ITandorDisplayAdapter** out) = 0;
  virtual ULONG STDMETHODCALLTYPE GetTargetId() = 0;
  virtual ULONG STDMETHODCALLTYPE GetMonitorName(WCHAR* buffer, ULONG size) = 0;
  virtual ULONG STDMETHODCALLTYPE GetMonitorDevicePath(WCHAR* buffer, ULONG size) = 0;
  virtual ULONG STDMETHODCALLTYPE GetRefreshRate() = 0;
  virtual ULONG STDMETHODCALLTYPE GetEdid(BYTE* buffer, ULONG size) = 0;
  virtual BOOL STDMETHODCALLTYPE IsRemoteDisplay() = 0;
};

struct ITandorCcdDisplayPath : public ITandorDisplayPath {
  virtual HRESULT STDMETHODCALLTYPE GetSourceModeInfo(DISPLAYCONFIG_SOURCE_MODE* mode) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetSourceModeInfo(const DISPLAYCONFIG_SOURCE_MODE* mode) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetTargetSignalInfo(DISPLAYCONFIG_VIDEO_SIGNAL_INFO* signal) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetTargetSignalInfo(const DISPLAYCONFIG_VIDEO_SIGNAL_INFO* signal) = 0;
};

struct ITandorGdiDisplayPath : public ITandorDisplayPath {
  virtual HRESULT STDMETHODCALLTYPE GetDevMode(DEVMODEW* mode) = 0;
  virtual LONG STDMETHODCALLTYPE GetAssociatedId() = 0;
  virtual ULONG STDMETHODCALLTYPE GetStateFlags() = 0;
  virtual BOOL STDMETHODCALLTYPE GetDriverFlag() = 0;
};

struct ITandorRemoteDisplay : public IUnknown {
  virtual ULONG STDMETHODCALLTYPE GetRemoteDisplayId() = 0;
  virtual HRESULT STDMETHODCALLTYPE GetRemoteMode(SHORT* width, SHORT* height, SHORT* bitsPerPixel) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetRemotePosition(SHORT* x, SHORT* y) = 0;
};

// FindPath's keys.
constexpr ULONG kTdapFindPathByIndex = 0;
constexpr ULONG kTdapFindPathByDisplayNumber = 1;
constexpr ULONG kTdapFindPathBySourceAndTarget = 2;

struct ITandorDisplayTopology : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Refresh() = 0;
  virtual HRESULT STDMETHODCALLTYPE Commit() = 0;
  virtual ULONG STDMETHODCALLTYPE GetAdapterCount() = 0;
  virtual HRESULT STDMETHODCALLTYPE GetAdapter(ITandorDisplayAdapter** out, ULONG index) = 0;
  virtual HRESULT STDMETHODCALLTYPE FindAdapter(ITandorDisplayAdapter** out, const BYTE* id) = 0;
  virtual ULONG STDMETHODCALLTYPE GetPathCount() = 0;
  virtual HRESULT STDMETHODCALLTYPE GetPath(ITandorDisplayPath** out, ULONG index) = 0;
  virtual HRESULT STDMETHODCALLTYPE FindPath(ITandorDisplayPath** out, ULONG key, ULONG key2, ULONG by) = 0;
};

namespace tdap {

// Looks up the four display-configuration functions in user32 (once per start); the
// display-configuration topology is used only when all four are there.
void TopologyModuleStart();
void TopologyModuleStop();

// The GDI device name of the source `path` shows ("" for none).
std::u16string PathDeviceName(ITandorDisplayPath* path);

}  // namespace tdap

// The display-configuration topology when its functions are there and it can be made, else the
// GDI one. `slots` may be null; only slots whose link display number is known are taken.
HRESULT CreateDisplayTopology(ITandorDisplayTopology** out, IUnknown* ignored, const WCHAR* devicePath,
                              const TdapRemoteDisplaySlot* slots, ULONG count);
