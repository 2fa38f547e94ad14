// The touch control: shares touch screens between the two computers from Windows 7 on.
//
// In touch mode 2 (this computer's touch screens go to the peer) it tells the input filter each
// digitizer's display number and tells the peer, through the input service, on which of its
// displays there is touch (the touch mask). In touch mode 4 (this computer injects the peer's
// touches) it binds each touch collection of the virtual HID device to a remote display the peer
// has touch on, maps that collection to the local monitor that shows the display, and tells the
// virtual HID device which peer display the collection serves (feature 0x33).
//
// A worker thread runs while the touch mode is 2 or 4: it follows display changes, HID arrivals
// and removals and the peer's mask, and runs a round every 3 seconds. A request that fails is not
// remembered as sent, so the next round repeats it.
#pragma once

#include <hidsdi.h>

#include <atomic>
#include <memory>
#include <vector>

#include "kq_unknown.h"
#include "kq_window.h"
#include "tdit_device_interfaces.h"
#include "tdit_digitizer_mapping.h"

KQ_DEFINE_IID(IID_ITditSymlinkControl, kTditFamily, 0x1004);

// The link's full channel path, which the touch control opens to ask the bus driver for the link
// display number of a remote display.
struct ITditSymlinkControl : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetLink(WCHAR* buffer, UINT32 length) = 0;
  // A null or empty path is ignored (the last one stays).
  virtual HRESULT STDMETHODCALLTYPE SetLink(const WCHAR* path) = 0;
};

namespace tdit {

constexpr size_t kTouchSlots = 32;
constexpr size_t kTouchTextChars = 260;
constexpr BYTE TDIT_FEATURE_TOUCH_SETTING = 0x33;
constexpr BYTE TDIT_FEATURE_STATE = 0x34;
// The target ids the display filter gives the bus driver's displays: this | link display number,
// sometimes with bit 0x80 set.
constexpr ULONG kLinkDisplayTargetBase = 0x55443300;

// One active display path.
struct TditMonitorRecord {
  LUID sourceAdapter{};
  UINT32 sourceId = 0;
  LUID targetAdapter{};
  UINT32 targetId = 0;
  WCHAR devicePath[kTouchTextChars] = {};
  WCHAR friendlyName[kTouchTextChars] = {};
  WCHAR gdiName[kTouchTextChars] = {};
  HMONITOR monitor = nullptr;
  LONG displayNumber = 0;  // n of "\\.\DISPLAYn"
  LONG monitorIndex = 0;
  LONG recordNumber = 0;
  bool present = false;
};

// One touch digitizer collection.
struct TditTouchDeviceRecord {
  POINTER_DEVICE_INFO info{};
  HIDD_ATTRIBUTES attributes{};
  HIDP_CAPS caps{};
  TditMonitorRecord* desiredMonitor = nullptr;  // the mapping found at start
  TditMonitorRecord* currentMonitor = nullptr;
  WCHAR devicePath[kTouchTextChars] = {};
  char shortPath[kTouchTextChars] = {};  // the input filter's name of the device
  LONG displayNumber = 0;                // of the current monitor
  LONG filterDisplayNumber = 0;          // last told to the filter
  LONG featureValue = 0;                 // last sent in feature 0x33
  LONG slot = -1;
  LONG recordNumber = 0;
  bool present = false;
  bool isVirtual = false;  // a collection of the virtual HID device
  BYTE touchReportId = 0;
};

struct TditTouchSlot {
  LONG index = -1;  // -1 while disabled
  LONG linkDisplayNumber = -1;
  LONG peerDisplayNumber = 0;
  LONG localDisplayNumber = 0;
  TditTouchDeviceRecord* owner = nullptr;
};

// The input filter's name of a device: the interface path without its "\\?\" and without the
// separator and class GUID at its end.
void TditShortDevicePath(const WCHAR* devicePath, char* shortPath, size_t shortChars);

}  // namespace tdit

class CTditTouchControl : public KQC_Unknown,
                          public IKQ_WindowCallback,
                          public ITditSymlinkControl,
                          public ITditDirectionControl,
                          public ITditTouchControl {
 public:
  // E_INVALIDARG for a null out or proxy; E_FAIL before Windows 7, on Windows 8 without the
  // mapping call, or with neither pointer devices nor the HID functions; the mapping store's
  // error when Windows 7 cannot prepare it. `worker` false keeps the worker thread from running
  // (the rounds are then run by the caller).
  static HRESULT CreateInstance(ITditTouchControl** out, IUnknown* outer, ITditKernelService* proxy,
                                ITditDevice* filter, ITditDevice* hid, bool worker = true);

  KQ_FORWARD_IUNKNOWN()
  HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  HRESULT STDMETHODCALLTYPE OnMessage(IKQ_Window* window, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) override;

  HRESULT STDMETHODCALLTYPE GetLink(WCHAR* buffer, UINT32 length) override;
  HRESULT STDMETHODCALLTYPE SetLink(const WCHAR* path) override;

  HRESULT STDMETHODCALLTYPE GetMode(int* mode) override;
  HRESULT STDMETHODCALLTYPE SetMode(ULONG mode) override;

  HRESULT STDMETHODCALLTYPE EnableTouchSlot(ULONG index, int value) override;
  HRESULT STDMETHODCALLTYPE SendContacts(BYTE device, BYTE count, USHORT value, const BYTE* contacts) override;

  // ---- the worker's steps, also run by a caller that keeps the worker off ----
  void RefreshMonitors();
  void RefreshTouchDevices();
  void OnPeerTouchMask();
  // The round of every 3 seconds without events.
  void OnTimeout();
  HRESULT AddOrUpdateTouchDevice(const POINTER_DEVICE_INFO& info, const HIDD_ATTRIBUTES& attributes,
                                 const HIDP_CAPS& caps, const WCHAR* path, bool present);
  // E_FAIL unless both are given; otherwise 0, an HRESULT or a Win32 error of the mapping.
  HRESULT MapDeviceToMonitor(tdit::TditTouchDeviceRecord* device, tdit::TditMonitorRecord* monitor);
  HMONITOR MonitorForDevice(const WCHAR* devicePath);

  // ---- views for the caller (copies, taken under the locks) ----
  std::vector<tdit::TditMonitorRecord> Monitors();
  std::vector<tdit::TditTouchDeviceRecord> TouchDevices();
  tdit::TditTouchSlot Slot(ULONG index);
  // The record (stable while the control lives) of the device path, or null.
  tdit::TditTouchDeviceRecord* FindTouchDevice(const WCHAR* path);
  tdit::TditMonitorRecord* FindMonitorByNumber(LONG displayNumber);
  bool UsesRegistryProxy() const { return m_registryProxy; }

 private:
  enum WorkerEvent { kStop, kDisplayChange, kHidArrival, kHidRemoval, kPeerMask, kEventCount };

  CTditTouchControl(IUnknown* outer, bool worker);
  ~CTditTouchControl() override;
  HRESULT Init(ITditKernelService* proxy, ITditDevice* filter, ITditDevice* hid);
  HRESULT PrepareMappingStore();
  HRESULT RegisterPeerMaskEvent(BYTE reg);
  void Cleanup();
  void RegisterWindowCallbacks();
  void UnregisterWindowCallbacks();
  HRESULT StartWorker();
  void StopWorker();
  static DWORD WINAPI WorkerThreadStart(LPVOID self);
  void WorkerThread();
  void QueryDisplayPaths();
  HRESULT OnMonitor(HMONITOR monitor);
  static BOOL CALLBACK OnMonitorStart(HMONITOR monitor, HDC, LPRECT, LPARAM self);
  HRESULT AddOrUpdateMonitor(const DISPLAYCONFIG_PATH_INFO& path, const WCHAR* devicePath, const WCHAR* friendlyName,
                             const WCHAR* gdiName);
  tdit::TditMonitorRecord* FindMonitorByPath(const WCHAR* devicePath);
  tdit::TditMonitorRecord* FindMonitorByHandle(HMONITOR monitor);
  void ClearMonitorFlags();
  HRESULT EnumPointerDevices();
  HRESULT EnumHidTouchDevices();
  void ClearTouchFlags();
  BYTE AskTouchReportId(const char* shortPath);
  void RestoreMappings();
  void CheckVirtualCollections();
  size_t VirtualDeviceCount() const;
  bool RestartVirtualHid();
  void QuerySlotDisplays();
  void ResolveLinkDisplayNumbers();
  void UpdateTouchState();
  void SendTouchMask();
  void AssignVirtualCollections();
  void AssignVirtualCollection(tdit::TditTouchDeviceRecord* device);
  void SendTouchSetting(tdit::TditTouchDeviceRecord* device, LONG value);
  LONG ReadMapping(const WCHAR* devicePath, WCHAR* prefix, WCHAR* monitorPath, size_t monitorChars);
  LONG WriteMapping(const WCHAR* prefix, const WCHAR* devicePath, const WCHAR* monitorPath);
  tdit::TditDigitizerMapping MappingStore() const;

  const bool m_worker;
  CRITICAL_SECTION m_objectLock;
  CRITICAL_SECTION m_windowLock;
  CRITICAL_SECTION m_monitorLock;
  CRITICAL_SECTION m_deviceLock;
  CRITICAL_SECTION m_linkPathLock;
  CRITICAL_SECTION m_modeLock;
  CRITICAL_SECTION m_slotLock;
  IKQ_Window* m_window = nullptr;
  ITditKernelService* m_proxy = nullptr;
  ITditDevice* m_filter = nullptr;
  ITditDevice* m_hid = nullptr;
  std::vector<DISPLAYCONFIG_PATH_INFO> m_paths;
  std::vector<DISPLAYCONFIG_MODE_INFO> m_modes;
  UINT32 m_pathCount = 0;
  UINT32 m_modeCount = 0;
  tdit::TditTouchSlot m_slots[tdit::kTouchSlots];
  std::vector<std::unique_ptr<tdit::TditMonitorRecord>> m_monitors;
  std::vector<std::unique_ptr<tdit::TditTouchDeviceRecord>> m_devices;
  HDEVNOTIFY m_deviceNotification = nullptr;
  HANDLE m_events[kEventCount] = {};
  HANDLE m_thread = nullptr;
  WCHAR m_linkPath[tdit::kTouchTextChars] = {};
  ULONG64 m_lastTouchMask = 0;
  ULONG64 m_peerTouchMask = 0;
  // Read without the mode lock: SetMode holds it while it waits for the worker to end.
  std::atomic<int> m_touchMode{0};
  volatile LONG m_running = 0;
  bool m_registryMode = false;
  bool m_registryProxy = false;
  bool m_deviceChangeRegistered = false;
  bool m_displayChangeRegistered = false;
  bool m_peerMaskEventRegistered = false;
  bool m_virtualCollectionsComplete = false;
};
