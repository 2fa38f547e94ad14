// CTandorDevice, the device object behind CreateTandorDevice: one computer's side of the control
// conversation with the peer's device object over the control channel "DmaSet1", the link mode
// of both computers (driven from the controller side), and the events its client hears through
// one callback on the library's threads.
#pragma once

#include <windows.h>

#include <deque>
#include <memory>
#include <vector>

#include "kq_unknown.h"
#include "tdap_api.h"
#include "tdap_graphic_ctrl.h"
#include "tdap_message.h"
#include "tdap_socket.h"

class CTandorDevice : public KQC_Unknown,
                      public ITandorSocketCallback,
                      public ITandorInput,
                      public ITandorInstance,
                      public ITandorBrandControl,
                      public ITandorTransferCapability,
                      public ITandorInputAgent,
                      public ITandorDevice {
 public:
  static HRESULT Create(ITandorDevice** out, IUnknown* outer, const GUID* interfaceClass, const WCHAR* devicePath,
                        HWND notifyWindow);

  KQ_FORWARD_IUNKNOWN()
  HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  // ITandorDevice
  HRESULT STDMETHODCALLTYPE Start(TandorDeviceCallback callback, void* context) override;
  HRESULT STDMETHODCALLTYPE Stop() override;
  void STDMETHODCALLTYPE NotifyPowerState(int powerOn) override;
  int STDMETHODCALLTYPE GetDeviceStatus() override;
  int STDMETHODCALLTYPE GetDeviceSide() override;
  int STDMETHODCALLTYPE GetLocalUsbSpeed() override;
  int STDMETHODCALLTYPE GetRemoteUsbSpeed() override;
  const WCHAR* STDMETHODCALLTYPE GetRemoteComputerName() override;
  HRESULT STDMETHODCALLTYPE GetRemoteOsClass(int* out) override;
  int STDMETHODCALLTYPE GetLinkMode() override;
  HRESULT STDMETHODCALLTYPE SetLinkMode(int mode) override;
  int STDMETHODCALLTYPE GetExtendedPosition() override;
  HRESULT STDMETHODCALLTYPE SetExtendedPosition(int side) override;

  // ITandorInput (without an input library: sharing calls succeed, keys cannot be sent)
  HRESULT STDMETHODCALLTYPE SwitchSharing(int toRemote) override;
  int STDMETHODCALLTYPE GetAutoSharing() override;
  HRESULT STDMETHODCALLTYPE SetAutoSharing(int on) override;
  HRESULT STDMETHODCALLTYPE Reserved1() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Reserved2() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SendKeys(BYTE count, const TditKeyRecord* keys) override;

  // ITandorInstance
  ULONGLONG STDMETHODCALLTYPE GetRemoteInstanceId() override;
  HRESULT STDMETHODCALLTYPE SendAliveValue(ULONGLONG value) override;
  ULONGLONG STDMETHODCALLTYPE GetRemoteAliveValue() override;

  ULONG STDMETHODCALLTYPE GetBrandId() override;
  BYTE STDMETHODCALLTYPE GetDisableTransferMask() override;

  // ITandorInputAgent
  ITditLink* STDMETHODCALLTYPE GetLink() override;
  ITditSharingControl* STDMETHODCALLTYPE GetSharingControl() override;
  ITditKeyboardControl* STDMETHODCALLTYPE GetKeyboardControl() override;
  ITditTouchControl* STDMETHODCALLTYPE GetTouchControl() override;

  // ITandorSocketCallback
  void STDMETHODCALLTYPE OnClose(ITandorSocket* channel) override;
  HRESULT STDMETHODCALLTYPE OnReceive(ITandorSocket* channel, const void* data, ULONG size) override;

 private:
  explicit CTandorDevice(IUnknown* outer);
  ~CTandorDevice() override;
  // The unused slots of the channel callback.
  void STDMETHODCALLTYPE ReservedFirst() override {}
  void STDMETHODCALLTYPE ReservedLast() override {}

  HRESULT Init(const GUID* interfaceClass, const WCHAR* devicePath, HWND notifyWindow);
  HRESULT QueryDriver();
  void ReadBrandNumber();
  HRESULT CreateGraphic();
  void Uninit();

  // Input library (tdap_device_input.cpp)
  HRESULT BindInputLink(const WCHAR* devicePath);
  HRESULT LoadInputLink(const WCHAR* devicePath);
  void ReleaseInputLink();
  static void InputLinkCallback(void* context, int code, const int* value, int reserved);
  void OnInputLinkEvent(int code, int value);
  void SetInputSharingState(int state);
  // The sharing control hears the peer's side while auto sharing is on, else none.
  void TellSharingPeerSide();
  void ApplyAutoSharing(int on);
  void HandleKeyboardIndicators(ULONG value);

  // The interface behind `pointer` with one reference for the caller (null for none), read under
  // `lock`: the call through it is made outside the lock.
  template <typename Interface>
  static Interface* Held(CRITICAL_SECTION& lock, Interface* const& pointer) {
    EnterCriticalSection(&lock);
    Interface* held = pointer;
    if (held != nullptr) held->AddRef();
    LeaveCriticalSection(&lock);
    return held;
  }

  // Graphic object: the pointers with one reference for the caller, or null once released.
  ITandorGraphicCtrl* TakeGraphicCtrl();
  ITandorMasterGraphicCtrl* TakeMasterCtrl();
  void ReleaseGraphic();

  // Events
  void RaiseEvent(ULONG event, ULONGLONG param);
  static bool IsFinal(ULONG event, ULONGLONG param);

  // The channel with one reference for the caller, or null once it is closed.
  ITandorSocket* TakeChannel();
  bool ChannelClosed();
  HRESULT SendMessage(const TdstMessage& message, bool synchronous);

  // Senders (tdap_device_protocol.cpp)
  HRESULT SendHello(bool isAnswer, BYTE status);
  HRESULT SendPowerOff();
  HRESULT SendLinkModeRequest(int mode, bool silent, DWORD timeoutMs);
  HRESULT SendLinkModeChange(int mode, bool isAnswer, BYTE status);
  HRESULT SendExtendedPosition();
  HRESULT SendAutoSharing();
  HRESULT SendAlive(ULONGLONG value);
  HRESULT SendInputLinkValue(ULONG value);
  HRESULT SendRequestAnswer(BYTE status);

  // Receivers
  HRESULT HandleRequest(const TdstMessage& message, ULONG size);
  HRESULT HandleResponse(const TdstMessage& message, ULONG size);
  HRESULT HandleHello(const TdstMessage& message, ULONG size, bool isAnswer);
  void HandlePowerState(ULONG state);
  HRESULT HandleRemoteDisplay(const TdstMessage& message, ULONG size);
  void HandleAutoSharing(BYTE flag);
  void HandleLinkModeAnswer(BYTE status);
  // The peer's name cut to 31 characters; a new copy when it differs from the stored one.
  void StoreRemoteName(const WCHAR* name);
  void ChooseCompression();

  // Link mode (tdap_device_link_mode.cpp)
  HRESULT StartDeviceThread();
  void StopDeviceThread();
  static DWORD WINAPI DeviceThreadProc(LPVOID self);
  void DeviceThread();
  void ServeModeRequests();
  void ChangeLinkMode(int mode, bool fromPeer);
  HRESULT RunLinkModeChange(int mode, ULONG& eventCode, bool& peerMayHaveApplied);
  HRESULT LeaveLinkMode(int present, int next, ULONG& eventCode);
  HRESULT ApplyLinkMode(int mode, bool silent);
  HRESULT SetDriverLinkMode(int mode);
  HRESULT EnterLinkModeOff();
  HRESULT EnterLinkModeMaster();
  HRESULT EnterLinkModeSlave();
  HRESULT EnterLinkMode(int mode);
  // Before the driver leaves `present`: input sharing off (mode 2), the master's saved
  // arrangement back and every remote display detached (mode 1); the detach's result.
  HRESULT PrepareLeaving(int present);
  // After the driver left `present`: the graphic objects leave it too.
  void FinishLeaving(int present);
  HRESULT DetachRemoteDisplays();

  enum Lock {
    kLinkModeLock,
    kThreadLock,
    kChannelLock,
    kGraphicLock,
    kInputLock,
    kObjectLock,
    kCallbackLock,
    kRequestLock,
    kLockCount
  };
  // A callback of the input library already under way may still finish within it.
  static constexpr DWORD kInputCallbackPauseMs = 50;
  CRITICAL_SECTION m_locks[kLockCount];

  TandorDeviceCallback m_callback = nullptr;
  void* m_callbackContext = nullptr;
  HWND m_notifyWindow = nullptr;
  HMODULE m_inputLibrary = nullptr;
  ITditLink* m_inputLink = nullptr;
  ITditSharingControl* m_sharing = nullptr;
  ITditKeyboardControl* m_keyboard = nullptr;
  ITditTouchControl* m_touch = nullptr;
  WCHAR m_devicePath[TDAP_PATH_CHARS] = {};
  // Each name the peer gave, kept while the object lives: event 1 and GetRemoteComputerName hand
  // out the last one, and a client may still read an earlier one.
  std::vector<std::unique_ptr<WCHAR[]>> m_remoteNames;
  const WCHAR* volatile m_remoteName;
  HANDLE m_deviceThread = nullptr;
  DWORD m_deviceThreadId = 0;
  HANDLE m_stopEvent = nullptr, m_localChangeEvent = nullptr, m_peerChangeEvent = nullptr,
         m_modeRequestEvent = nullptr, m_acceptedEvent = nullptr, m_refusedEvent = nullptr;
  BYTE* m_receiveBuffer = nullptr;
  ITandorSocket* m_channel = nullptr;
  ITandorGraphic* m_graphic = nullptr;
  ITandorGraphicCtrl* m_graphicCtrl = nullptr;
  ITandorMasterGraphicCtrl* m_masterCtrl = nullptr;
  TdstHostInfo m_ownHost{};
  TdstHostInfo m_peerHost{};
  ULONGLONG m_peerInstanceId = 0;
  ULONG m_localUsbSpeed = 0, m_peerUsbSpeed = 0;
  ULONG m_deviceFlags = 3, m_peerCapabilities = 3;
  volatile LONG m_status = TDST_DEVICE_STATUS_STOPPED;
  LONG m_savedStatus = TDST_DEVICE_STATUS_STOPPED;
  volatile LONG m_linkMode = -1;
  volatile LONG m_pendingLocalMode = -1, m_pendingPeerMode = -1;
  // Requests of the peer (command 2) in arrival order: each is applied and answered once.
  struct ModeRequest {
    int mode;
    bool silent;
  };
  std::deque<ModeRequest> m_modeRequests;
  // This side's command 2 waiting for its answer, and answers still owed to requests given up.
  bool m_awaitingAnswer = false;
  ULONG m_abandonedRequests = 0;
  volatile LONG m_extendedPosition = 0;
  volatile ULONGLONG m_peerAliveValue = 0;
  ULONG m_brand = 0;
  USHORT m_driverVersion = 0;
  volatile LONG m_initialised = 0, m_stopping = 0, m_channelClosed = 0, m_threadRunning = 0,
                m_peerOffersInstance = 0, m_peerDrivesLinkMode = 0, m_autoSharing = 0, m_peerKnown = 0,
                m_changeInProgress = 0;
  bool m_controllerSide = false;
  BYTE m_samplingFormat = 0, m_quality = 0;
  USHORT m_throughput = 0;
};
