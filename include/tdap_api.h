// The system library's client interface: the one export (taken with GetProcAddress), the device
// object's interfaces and the events it raises.
#pragma once

#include <windows.h>
#include <guiddef.h>
#include <unknwn.h>

#include "tdit_api.h"

// Every interface of the system library: {74647374-00NN-7665-6C6B-61726F6E646F}.
#define TDAP_DEFINE_IID(name, number) \
  DEFINE_GUID(name, 0x74647374u, (number), 0x7665, 0x6C, 0x6B, 0x61, 0x72, 0x6F, 0x6E, 0x64, 0x6F)

TDAP_DEFINE_IID(IID_ITandorDevice, 0x00);
TDAP_DEFINE_IID(IID_ITandorSocket, 0x01);
TDAP_DEFINE_IID(IID_ITandorInput, 0x02);
TDAP_DEFINE_IID(IID_ITandorGraphic, 0x03);
TDAP_DEFINE_IID(IID_ITandorInstance, 0x0C);
TDAP_DEFINE_IID(IID_ITandorBrandControl, 0x0D);
TDAP_DEFINE_IID(IID_ITandorTransferCapability, 0x0E);

// Device status (event TD_MESSAGE_DEVICE_STATUS).
constexpr int TDST_DEVICE_STATUS_STOPPED = 0;
constexpr int TDST_DEVICE_STATUS_STARTED = 1;
constexpr int TDST_DEVICE_STATUS_SOFTWARE_CONNECT = 2;
constexpr int TDST_DEVICE_STATUS_POWER_OFF = 3;
constexpr int TDST_DEVICE_STATUS_ERROR = 5;

constexpr int TDST_LINK_MODE_OFF = 0;
constexpr int TDST_LINK_MODE_MASTER = 1;
constexpr int TDST_LINK_MODE_SLAVE = 2;

// Events.
constexpr ULONG TD_MESSAGE_INCOMING_OTHER_LINK = 1;
constexpr ULONG TD_MESSAGE_DEVICE_STATUS = 2;
constexpr ULONG TD_MESSAGE_LINK_MODE_CHANGED = 3;
constexpr ULONG TD_MESSAGE_EXTENDED_POSITION_CHANGED = 4;
constexpr ULONG TD_MESSAGE_MAIN_DISPLAY_SITE_CHANGED = 5;
constexpr ULONG TD_MESSAGE_AUTO_SHARING_INPUT_CHANGED = 8;
constexpr ULONG TD_ERROR_PROTOCOL_RPCODE = 0x80000001;
constexpr ULONG TD_ERROR_PROTOCOL_VERSION = 0x80000002;
constexpr ULONG TD_ERROR_INVALID_SERVER = 0x80000003;
constexpr ULONG TD_ERROR_SELF_LINK = 0x80000004;
constexpr ULONG TD_ERROR_MAINTENANCE_RPCODE = 0x80000005;
constexpr ULONG TD_ERROR_LOCAL_LINK_MODE = 0x80000006;
constexpr ULONG TD_ERROR_REMOTE_LINK_MODE = 0x80000007;

struct ITandorDevice;

// Called on the library's threads with one reference on `device` that the callee releases.
typedef void (*TandorDeviceCallback)(void* context, ITandorDevice* device, ULONG event, ULONGLONG param);

struct ITandorDevice : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Start(TandorDeviceCallback callback, void* context) = 0;
  virtual HRESULT STDMETHODCALLTYPE Stop() = 0;
  virtual void STDMETHODCALLTYPE NotifyPowerState(int powerOn) = 0;
  virtual int STDMETHODCALLTYPE GetDeviceStatus() = 0;
  virtual int STDMETHODCALLTYPE GetDeviceSide() = 0;
  virtual int STDMETHODCALLTYPE GetLocalUsbSpeed() = 0;
  virtual int STDMETHODCALLTYPE GetRemoteUsbSpeed() = 0;
  virtual const WCHAR* STDMETHODCALLTYPE GetRemoteComputerName() = 0;
  virtual HRESULT STDMETHODCALLTYPE GetRemoteOsClass(int* out) = 0;
  virtual int STDMETHODCALLTYPE GetLinkMode() = 0;
  virtual HRESULT STDMETHODCALLTYPE SetLinkMode(int mode) = 0;
  virtual int STDMETHODCALLTYPE GetExtendedPosition() = 0;
  virtual HRESULT STDMETHODCALLTYPE SetExtendedPosition(int side) = 0;
};


struct ITandorInput : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE SwitchSharing(int toRemote) = 0;
  virtual int STDMETHODCALLTYPE GetAutoSharing() = 0;
  virtual HRESULT STDMETHODCALLTYPE SetAutoSharing(int on) = 0;
  virtual HRESULT STDMETHODCALLTYPE Reserved1() = 0;
  virtual HRESULT STDMETHODCALLTYPE Reserved2() = 0;
  virtual HRESULT STDMETHODCALLTYPE SendKeys(BYTE count, const TditKeyRecord* keys) = 0;
};

struct ITandorInstance : public IUnknown {
  virtual ULONGLONG STDMETHODCALLTYPE GetRemoteInstanceId() = 0;
  virtual HRESULT STDMETHODCALLTYPE SendAliveValue(ULONGLONG value) = 0;
  virtual ULONGLONG STDMETHODCALLTYPE GetRemoteAliveValue() = 0;
};

struct ITandorBrandControl : public IUnknown {
  virtual ULONG STDMETHODCALLTYPE GetBrandId() = 0;
};

struct ITandorTransferCapability : public IUnknown {
  virtual BYTE STDMETHODCALLTYPE GetDisableTransferMask() = 0;
};

// The display half of a device object (queried from the device): the client calls DisplayChange on
// its notify window's thread for every WM_DISPLAYCHANGE that window receives.
struct ITandorGraphic : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE DisplayChange() = 0;
};

typedef HRESULT (*PFN_CREATE_TANDOR_DEVICE)(ITandorDevice** out, IUnknown* outer, const GUID* interfaceClass,
                                            const WCHAR* devicePath, HWND notifyWindow);

extern "C" HRESULT CreateTandorDevice(ITandorDevice** out, IUnknown* outer, const GUID* interfaceClass,
                                      const WCHAR* devicePath, HWND notifyWindow);
