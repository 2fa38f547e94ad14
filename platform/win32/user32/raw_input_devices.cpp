#include "raw_input_devices.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "../../base/string_list.h"
#include "../../base/utf16_text.h"
#include "../../base/winerror.h"
#include "../../include/shared/ntddkbd.h"
#include "../../include/shared/ntddmou.h"
#include "../../classdrv/hidclass/hidclass_api.h"
#include "../../kernel/pnp_syscalls.h"
#include "../hid/hid_device_calls.h"
#include "../kernel32/device_file.h"
#include "../kernel32/file_api.h"
#include "../kernel32/synchronization.h"
#include "call_failure.h"
#include "input_calls.h"

using platform::win32::user32::FailWith;
using platform::win32::user32::RawInputDeviceKind;

namespace {

constexpr UINT kFailed = static_cast<UINT>(-1);

// Asks the class device one of its queries.
template <typename T>
bool Query(const WCHAR* path, DWORD code, T* answer) {
  HANDLE device = CreateFileW(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  if (device == INVALID_HANDLE_VALUE) return false;
  DWORD returned = 0;
  BOOL ok = DeviceIoControl(device, code, nullptr, 0, answer, sizeof(T), &returned, nullptr);
  CloseHandle(device);
  return ok && returned == sizeof(T);
}

bool DescribeKeyboard(const WCHAR* path, RID_DEVICE_INFO* info) {
  KEYBOARD_ATTRIBUTES a{};
  if (!Query(path, IOCTL_KEYBOARD_QUERY_ATTRIBUTES, &a)) return false;
  info->keyboard = RID_DEVICE_INFO_KEYBOARD{a.KeyboardIdentifier.Type, a.KeyboardIdentifier.Subtype, a.KeyboardMode,
                                            a.NumberOfFunctionKeys,      a.NumberOfIndicators,          a.NumberOfKeysTotal};
  return true;
}

bool DescribeMouse(const WCHAR* path, RID_DEVICE_INFO* info) {
  MOUSE_ATTRIBUTES a{};
  if (!Query(path, IOCTL_MOUSE_QUERY_ATTRIBUTES, &a)) return false;
  info->mouse = RID_DEVICE_INFO_MOUSE{a.MouseIdentifier, a.NumberOfButtons, a.SampleRate, FALSE};
  return true;
}

// A HID collection's attributes and its top-level usage.
bool DescribeHid(const WCHAR* path, RID_DEVICE_INFO* info) {
  HANDLE device = CreateFileW(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  if (device == INVALID_HANDLE_VALUE) return false;
  HIDD_ATTRIBUTES attributes{};
  attributes.Size = sizeof attributes;
  PHIDP_PREPARSED_DATA preparsed = nullptr;
  HIDP_CAPS caps{};
  bool ok = HidD_GetAttributes(device, &attributes) && HidD_GetPreparsedData(device, &preparsed) &&
            HidP_GetCaps(preparsed, &caps) == HIDP_STATUS_SUCCESS;
  if (preparsed != nullptr) HidD_FreePreparsedData(preparsed);
  CloseHandle(device);
  if (!ok) return false;
  info->hid = RID_DEVICE_INFO_HID{attributes.VendorID, attributes.ProductID, attributes.VersionNumber, caps.UsagePage,
                                  caps.Usage};
  return true;
}

// The keyboard and mouse collections are listed as the keyboards and mice of their class devices.
bool ListedAsHid(const WCHAR* path) {
  RID_DEVICE_INFO info{};
  if (!DescribeHid(path, &info)) return false;
  bool keyboardOrMouse = info.hid.usUsagePage == HID_USAGE_PAGE_GENERIC &&
                         (info.hid.usUsage == HID_USAGE_GENERIC_KEYBOARD || info.hid.usUsage == HID_USAGE_GENERIC_KEYPAD ||
                          info.hid.usUsage == HID_USAGE_GENERIC_MOUSE || info.hid.usUsage == HID_USAGE_GENERIC_POINTER);
  return !keyboardOrMouse;
}

struct Device {
  std::u16string path;  // "\\?\..."
  const RawInputDeviceKind* kind;
};

constexpr size_t kHidKind = 2;  // in Devices::kinds

struct Devices {
  std::mutex lock;
  // In a deque: the devices handed out point at their kinds, which later kinds must not move.
  std::deque<RawInputDeviceKind> kinds{{GUID_DEVINTERFACE_MOUSE, RIM_TYPEMOUSE, DescribeMouse},
                                        {GUID_DEVINTERFACE_KEYBOARD, RIM_TYPEKEYBOARD, DescribeKeyboard},
                                        {GUID_DEVINTERFACE_HID, RIM_TYPEHID, DescribeHid, ListedAsHid}};
  // Every device handed out, by handle: index + 1.
  std::vector<Device> known;
};

Devices& TheDevices() {
  static auto* devices = new Devices();
  return *devices;
}

std::vector<std::u16string> EnabledInterfaces(const GUID& interfaceClass) {
  std::vector<WCHAR> buffer(256);
  ULONG required = 0;
  NTSTATUS status;
  while ((status = NtGetDeviceInterfaceList(&interfaceClass, nullptr, 0, buffer.data(), static_cast<ULONG>(buffer.size()),
                                            &required)) == STATUS_BUFFER_TOO_SMALL)
    buffer.resize(required);
  if (!NT_SUCCESS(status)) return {};
  std::vector<std::u16string> paths = platform::SplitStrings(std::u16string_view(buffer.data(), buffer.size()));
  for (std::u16string& path : paths) path[1] = u'\\';  // "\??\" -> "\\?\"
  return paths;
}

HANDLE HandleOf(Devices& d, const std::u16string& path, const RawInputDeviceKind* kind) {
  for (size_t i = 0; i < d.known.size(); ++i) {
    if (platform::CompareTextInsensitive(d.known[i].path, path) == 0) return reinterpret_cast<HANDLE>(i + 1);
  }
  d.known.push_back(Device{path, kind});
  return reinterpret_cast<HANDLE>(d.known.size());
}

// A pointer device's handle (GetPointerDevices) names its HID collection too.
bool FindPointerDevice(HANDLE handle, const Devices& d, Device* device) {
  for (ULONG i = 0;; ++i) {
    USER_TOUCH_ARGS in{};
    USER_TOUCH_ARGS out{};
    in.index = i;
    if (NtUserTouchScreen(UserTouchDevice, &in, &out) != ERROR_SUCCESS) return false;
    if (reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(out.handle)) != handle) continue;
    std::u16string path(out.link, std::char_traits<char16_t>::length(out.link));
    if (path.size() > 1) path[1] = u'\\';  // "\??\" -> "\\?\"
    *device = Device{path, &d.kinds[kHidKind]};
    return true;
  }
}

bool Find(HANDLE handle, Device* device) {
  Devices& d = TheDevices();
  std::lock_guard<std::mutex> guard(d.lock);
  auto index = reinterpret_cast<ULONG_PTR>(handle);
  if (index == 0 || index > d.known.size()) return FindPointerDevice(handle, d, device);
  *device = d.known[index - 1];
  return true;
}

// The size protocol of GetRawInputDeviceInfoW for an answer of `needed` units.
UINT Give(const void* answer, UINT needed, UINT unit, LPVOID data, PUINT size) {
  if (data == nullptr) {
    *size = needed;
    return 0;
  }
  if (*size < needed) {
    *size = needed;
    return FailWith(ERROR_INSUFFICIENT_BUFFER, kFailed);
  }
  std::memcpy(data, answer, static_cast<size_t>(needed) * unit);
  return needed;
}

}  // namespace

namespace platform::win32::user32 {

void AddRawInputDeviceKind(const RawInputDeviceKind& kind) {
  Devices& d = TheDevices();
  std::lock_guard<std::mutex> guard(d.lock);
  d.kinds.push_back(kind);
}

}  // namespace platform::win32::user32

extern "C" {

UINT WINAPI GetRawInputDeviceList(PRAWINPUTDEVICELIST pRawInputDeviceList, PUINT puiNumDevices, UINT cbSize) {
  if (puiNumDevices == nullptr || cbSize != sizeof(RAWINPUTDEVICELIST)) return FailWith(ERROR_INVALID_PARAMETER, kFailed);
  Devices& d = TheDevices();
  std::vector<RAWINPUTDEVICELIST> list;
  {
    std::lock_guard<std::mutex> guard(d.lock);
    for (const RawInputDeviceKind& kind : d.kinds) {
      for (const std::u16string& path : EnabledInterfaces(kind.interfaceClass)) {
        if (kind.listed != nullptr && !kind.listed(path.c_str())) continue;
        list.push_back(RAWINPUTDEVICELIST{HandleOf(d, path, &kind), kind.type});
      }
    }
  }
  UINT count = static_cast<UINT>(list.size());
  if (pRawInputDeviceList == nullptr) {
    *puiNumDevices = count;
    return 0;
  }
  if (*puiNumDevices < count) {
    *puiNumDevices = count;
    return FailWith(ERROR_INSUFFICIENT_BUFFER, kFailed);
  }
  std::copy(list.begin(), list.end(), pRawInputDeviceList);
  return count;
}

BOOL WINAPI RegisterRawInputDevices(PCRAWINPUTDEVICE pRawInputDevices, UINT uiNumDevices, UINT cbSize) {
  if (cbSize != sizeof(RAWINPUTDEVICE) || (pRawInputDevices == nullptr && uiNumDevices != 0))
    return FailWith(ERROR_INVALID_PARAMETER, FALSE);
  NTSTATUS error = NtUserRegisterRawInput(pRawInputDevices, uiNumDevices);
  return error == ERROR_SUCCESS ? TRUE : FailWith(static_cast<DWORD>(error), FALSE);
}

UINT WINAPI GetRawInputData(HRAWINPUT hRawInput, UINT uiCommand, LPVOID pData, PUINT pcbSize, UINT cbSizeHeader) {
  if (cbSizeHeader != sizeof(RAWINPUTHEADER) || pcbSize == nullptr || (uiCommand != RID_INPUT && uiCommand != RID_HEADER))
    return FailWith(ERROR_INVALID_PARAMETER, kFailed);
  USER_RAW_INPUT kept{};
  NTSTATUS error = NtUserRawInputData(hRawInput, &kept);
  if (error != ERROR_SUCCESS) return FailWith(static_cast<DWORD>(error), kFailed);
  std::u16string path(kept.device, std::char_traits<char16_t>::length(kept.device));
  if (path.size() > 1) path[1] = u'\\';  // "\??\" -> "\\?\"
  RAWINPUT input{};
  input.header.dwType = kept.type;
  input.header.dwSize = static_cast<DWORD>(sizeof(RAWINPUTHEADER) + kept.size);
  input.header.wParam = kept.wParam;
  {
    Devices& d = TheDevices();
    std::lock_guard<std::mutex> guard(d.lock);
    for (const RawInputDeviceKind& kind : d.kinds) {
      if (kind.type == kept.type) {
        input.header.hDevice = HandleOf(d, path, &kind);
        break;
      }
    }
  }
  std::memcpy(&input.data, kept.data, std::min<size_t>(kept.size, sizeof input.data));
  UINT size = uiCommand == RID_HEADER ? static_cast<UINT>(sizeof(RAWINPUTHEADER)) : input.header.dwSize;
  return Give(&input, size, 1, pData, pcbSize);
}

UINT WINAPI GetRawInputDeviceInfoW(HANDLE hDevice, UINT uiCommand, LPVOID pData, PUINT pcbSize) {
  if (pcbSize == nullptr) return FailWith(ERROR_NOACCESS, kFailed);
  Device device;
  if (!Find(hDevice, &device)) return FailWith(ERROR_INVALID_HANDLE, kFailed);
  switch (uiCommand) {
    case RIDI_DEVICENAME:
      return Give(device.path.c_str(), static_cast<UINT>(device.path.size() + 1), sizeof(WCHAR), pData, pcbSize);
    case RIDI_DEVICEINFO: {
      RID_DEVICE_INFO info{};
      info.cbSize = sizeof info;
      info.dwType = device.kind->type;
      if (!device.kind->describe(device.path.c_str(), &info)) return FailWith(ERROR_DEVICE_NOT_CONNECTED, kFailed);
      return Give(&info, sizeof info, 1, pData, pcbSize);
    }
    default:
      return FailWith(ERROR_INVALID_PARAMETER, kFailed);
  }
}
}
