#include "raw_input_thread.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>
#include <mutex>
#include <map>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "../../include/shared/ntddkbd.h"
#include "../../include/shared/ntddmou.h"
#include "../../kernel/device_interface.h"
#include "../../kernel/dispatcher.h"
#include "../../kernel/file_io.h"
#include "../../kernel/kernel_handles.h"
#include "../../kernel/named_kernel_event.h"
#include "../../kernel/object_manager.h"
#include "../../kernel/pool.h"
#include "../../kernel/pnp_syscalls.h"
#include "../../classdrv/hidclass/hidclass_api.h"
#include "input_injection.h"
#include "key_state.h"
#include "keyboard_layout.h"
#include "raw_input_devices.h"
#include "touch_screen_input.h"

namespace platform::win32::user32 {
namespace {

constexpr ULONG kRecordsPerRead = 16;
constexpr BYTE kPauseScanCode = 0x45;

// The records of one keyboard as queue events.
class KeyboardRecords {
 public:
  void Add(const KEYBOARD_INPUT_DATA& record, std::vector<INPUT>* events) {
    bool e0 = (record.Flags & KEY_E0) != 0;
    bool pause = (record.Flags & KEY_E1) != 0 && record.MakeCode == 0x1D;
    if (pauseFollows_ && !pause && !e0 && record.MakeCode == kPauseScanCode) {
      pauseFollows_ = false;
      return;
    }
    pauseFollows_ = pause;
    BYTE vk = pause ? VK_PAUSE : KeyOfScanCode(record.MakeCode, e0);
    if (vk == 0) return;
    INPUT in{};
    in.type = INPUT_KEYBOARD;
    in.ki.wVk = vk;
    in.ki.wScan = pause ? kPauseScanCode : record.MakeCode;
    in.ki.dwFlags = KEYEVENTF_SCANCODE | (e0 ? KEYEVENTF_EXTENDEDKEY : 0) |
                    ((record.Flags & KEY_BREAK) != 0 ? KEYEVENTF_KEYUP : 0);
    in.ki.dwExtraInfo = record.ExtraInformation;
    events->push_back(in);
  }

 private:
  bool pauseFollows_ = false;
};

DWORD ButtonEvents(USHORT flags) {
  constexpr std::pair<USHORT, DWORD> kButtons[] = {
      {MOUSE_LEFT_BUTTON_DOWN, MOUSEEVENTF_LEFTDOWN},     {MOUSE_LEFT_BUTTON_UP, MOUSEEVENTF_LEFTUP},
      {MOUSE_RIGHT_BUTTON_DOWN, MOUSEEVENTF_RIGHTDOWN},   {MOUSE_RIGHT_BUTTON_UP, MOUSEEVENTF_RIGHTUP},
      {MOUSE_MIDDLE_BUTTON_DOWN, MOUSEEVENTF_MIDDLEDOWN}, {MOUSE_MIDDLE_BUTTON_UP, MOUSEEVENTF_MIDDLEUP},
  };
  DWORD events = 0;
  for (auto [record, event] : kButtons) {
    if ((flags & record) != 0) events |= event;
  }
  return events;
}

// Buttons 4 and 5 are the X buttons: their transitions go as events of their own, one for those
// that went down and one for those that went up, each naming its buttons in mouseData.
void AddXButtonEvents(const MOUSE_INPUT_DATA& record, std::vector<INPUT>* events) {
  for (auto [event, button4, button5] : {std::tuple{MOUSEEVENTF_XDOWN, MOUSE_BUTTON_4_DOWN, MOUSE_BUTTON_5_DOWN},
                                          std::tuple{MOUSEEVENTF_XUP, MOUSE_BUTTON_4_UP, MOUSE_BUTTON_5_UP}}) {
    DWORD buttons = ((record.ButtonFlags & button4) != 0 ? XBUTTON1 : 0) | ((record.ButtonFlags & button5) != 0 ? XBUTTON2 : 0);
    if (buttons == 0) continue;
    INPUT x{};
    x.type = INPUT_MOUSE;
    x.mi.dwFlags = event;
    x.mi.mouseData = buttons;
    x.mi.dwExtraInfo = record.ExtraInformation;
    events->push_back(x);
  }
}

void AddMouseRecord(const MOUSE_INPUT_DATA& record, std::vector<INPUT>* events) {
  INPUT in{};
  in.type = INPUT_MOUSE;
  in.mi.dwExtraInfo = record.ExtraInformation;
  bool absolute = (record.Flags & MOUSE_MOVE_ABSOLUTE) != 0;
  if (absolute || record.LastX != 0 || record.LastY != 0) {
    in.mi.dwFlags = MOUSEEVENTF_MOVE | (absolute ? MOUSEEVENTF_ABSOLUTE : 0) |
                    ((record.Flags & MOUSE_VIRTUAL_DESKTOP) != 0 ? MOUSEEVENTF_VIRTUALDESK : 0);
    in.mi.dx = record.LastX;
    in.mi.dy = record.LastY;
  }
  in.mi.dwFlags |= ButtonEvents(record.ButtonFlags);
  if (in.mi.dwFlags != 0) events->push_back(in);
  AddXButtonEvents(record, events);
  for (auto [flag, event] : {std::pair{MOUSE_WHEEL, MOUSEEVENTF_WHEEL}, std::pair{MOUSE_HWHEEL, MOUSEEVENTF_HWHEEL}}) {
    if ((record.ButtonFlags & flag) == 0) continue;
    INPUT wheel{};
    wheel.type = INPUT_MOUSE;
    wheel.mi.dwFlags = static_cast<DWORD>(event);
    wheel.mi.mouseData = static_cast<DWORD>(static_cast<LONG>(static_cast<SHORT>(record.ButtonData)));
    wheel.mi.dwExtraInfo = record.ExtraInformation;
    events->push_back(wheel);
  }
}

// The records as WM_INPUT gives them.
RAWKEYBOARD RawKeyboardOf(const KEYBOARD_INPUT_DATA& record) {
  bool e0 = (record.Flags & KEY_E0) != 0;
  RAWKEYBOARD raw{};
  raw.MakeCode = record.MakeCode;
  raw.Flags = record.Flags;
  raw.VKey = GenericKey(KeyOfScanCode(record.MakeCode, e0));
  raw.Message = (record.Flags & KEY_BREAK) != 0 ? WM_KEYUP : WM_KEYDOWN;
  raw.ExtraInformation = record.ExtraInformation;
  return raw;
}

RAWMOUSE RawMouseOf(const MOUSE_INPUT_DATA& record) {
  RAWMOUSE raw{};
  raw.usFlags = record.Flags;
  raw.ulButtons = record.Buttons;
  raw.ulRawButtons = record.RawButtons;
  raw.lLastX = record.LastX;
  raw.lLastY = record.LastY;
  raw.ulExtraInformation = record.ExtraInformation;
  return raw;
}

PVOID ReferenceEvent(HANDLE handle) {
  PVOID object = nullptr;
  ObReferenceObjectByHandle(handle, 0, *ExEventObjectType, KernelMode, &object, nullptr);
  return object;
}

enum class DeviceKind { kKeyboard, kMouse, kHidCollection };

// Reports of a HID collection read at once.
constexpr ULONG kReportsPerRead = 4;

// One class device's or HID collection's reader, on a thread of its own.
class DeviceReader {
 public:
  DeviceReader(std::u16string link, DeviceKind kind) : link_(std::move(link)), kind_(kind) {
    KeInitializeEvent(&stop_, NotificationEvent, FALSE);
    thread_ = std::thread([this] { Run(); });
  }
  ~DeviceReader() {
    KeSetEvent(&stop_, IO_NO_INCREMENT, FALSE);
    thread_.join();
  }
  DeviceReader(const DeviceReader&) = delete;
  DeviceReader& operator=(const DeviceReader&) = delete;

 private:
  void Run() {
    HANDLE file = nullptr;
    HANDLE event = nullptr;
    UNICODE_STRING name{static_cast<USHORT>(link_.size() * sizeof(WCHAR)), static_cast<USHORT>(link_.size() * sizeof(WCHAR)),
                        link_.data()};
    OBJECT_ATTRIBUTES attributes;
    InitializeObjectAttributes(&attributes, &name, OBJ_KERNEL_HANDLE, nullptr, nullptr);
    IO_STATUS_BLOCK opened{};
    if (!NT_SUCCESS(ZwCreateFile(&file, GENERIC_READ, &attributes, &opened, nullptr, 0, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                 FILE_OPEN, 0, nullptr, 0)))
      return;
    // Of the HID collections only the touch screens are the raw input thread's to read.
    if (kind_ == DeviceKind::kHidCollection && !touch_.Open(file, link_)) {
      ZwClose(file);
      return;
    }
    if (NT_SUCCESS(ZwCreateEvent(&event, EVENT_ALL_ACCESS, nullptr, NotificationEvent, FALSE))) {
      PVOID readDone = ReferenceEvent(event);
      if (readDone != nullptr) {
        ReadUntilStopped(file, event, readDone);
        ObfDereferenceObject(readDone);
      }
      ZwClose(event);
    }
    touch_.Close();
    ZwClose(file);
  }

  void ReadUntilStopped(HANDLE file, HANDLE event, PVOID readDone) {
    ULONG recordSize = kind_ == DeviceKind::kKeyboard ? sizeof(KEYBOARD_INPUT_DATA)
                       : kind_ == DeviceKind::kMouse  ? sizeof(MOUSE_INPUT_DATA)
                                                      : touch_.ReportLength();
    ULONG perRead = kind_ == DeviceKind::kHidCollection ? kReportsPerRead : kRecordsPerRead;
    std::vector<UCHAR> buffer(static_cast<size_t>(recordSize) * perRead);
    for (;;) {
      IO_STATUS_BLOCK status{};
      NTSTATUS issued = ZwReadFile(file, event, nullptr, nullptr, &status, buffer.data(),
                                   static_cast<ULONG>(buffer.size()), nullptr, nullptr);
      if (issued == STATUS_PENDING) {
        PVOID objects[2] = {readDone, &stop_};
        NTSTATUS woke = KeWaitForMultipleObjects(2, objects, WaitAny, Executive, KernelMode, FALSE, nullptr, nullptr);
        if (woke != STATUS_WAIT_0) {
          IO_STATUS_BLOCK cancelled{};
          ZwCancelIoFile(file, &cancelled);
          KeWaitForSingleObject(readDone, Executive, KernelMode, FALSE, nullptr);
          return;
        }
      } else {
        status.Status = issued;
      }
      if (!NT_SUCCESS(status.Status)) return;
      Deliver(buffer.data(), static_cast<ULONG>(status.Information / recordSize));
    }
  }

  void Deliver(const UCHAR* records, ULONG count) {
    if (kind_ == DeviceKind::kHidCollection) {
      touch_.Take(records, count * touch_.ReportLength());
      return;
    }
    std::vector<INPUT> events;
    for (ULONG i = 0; i < count; ++i) {
      if (kind_ == DeviceKind::kKeyboard) {
        KEYBOARD_INPUT_DATA record;
        std::memcpy(&record, records + i * sizeof record, sizeof record);
        RAWKEYBOARD raw = RawKeyboardOf(record);
        DeliverRawInput(link_, RIM_TYPEKEYBOARD, &raw, sizeof raw);
        keys_.Add(record, &events);
      } else {
        MOUSE_INPUT_DATA record;
        std::memcpy(&record, records + i * sizeof record, sizeof record);
        RAWMOUSE raw = RawMouseOf(record);
        DeliverRawInput(link_, RIM_TYPEMOUSE, &raw, sizeof raw);
        AddMouseRecord(record, &events);
      }
    }
    if (!events.empty()) InjectInput(events);
  }

  std::u16string link_;
  DeviceKind kind_;
  KeyboardRecords keys_;
  TouchScreenInput touch_;
  KEVENT stop_;
  std::thread thread_;
};

std::vector<std::u16string> InterfacesOf(const GUID& interfaceClass) {
  std::vector<std::u16string> links;
  PWSTR list = nullptr;
  if (!NT_SUCCESS(IoGetDeviceInterfaces(&interfaceClass, nullptr, 0, &list))) return links;
  for (PWSTR at = list; *at != 0; at += std::char_traits<char16_t>::length(at) + 1) links.emplace_back(at);
  ExFreePool(list);
  return links;
}

class RawInputThread {
 public:
  RawInputThread() {
    if (!NT_SUCCESS(NtCreatePlugPlayEventQueue(&queue_))) return;
    ULONG filter = 0;
    NtAddPlugPlayInterfaceFilter(queue_, &GUID_DEVINTERFACE_KEYBOARD, &filter);
    NtAddPlugPlayInterfaceFilter(queue_, &GUID_DEVINTERFACE_MOUSE, &filter);
    NtAddPlugPlayInterfaceFilter(queue_, &GUID_DEVINTERFACE_HID, &filter);
    for (const std::u16string& link : InterfacesOf(GUID_DEVINTERFACE_KEYBOARD)) Open(link, DeviceKind::kKeyboard);
    for (const std::u16string& link : InterfacesOf(GUID_DEVINTERFACE_MOUSE)) Open(link, DeviceKind::kMouse);
    for (const std::u16string& link : InterfacesOf(GUID_DEVINTERFACE_HID)) Open(link, DeviceKind::kHidCollection);
    watcher_ = std::thread([this] { Watch(); });
  }
  ~RawInputThread() {
    if (queue_ != 0) NtClosePlugPlayEventQueue(queue_);
    if (watcher_.joinable()) watcher_.join();
    std::lock_guard<std::mutex> guard(lock_);
    readers_.clear();
  }

 private:
  void Watch() {
    PNP_USER_EVENT event;
    while (NT_SUCCESS(NtGetPlugPlayEvent(queue_, nullptr, &event))) {
      if (event.Kind != PnpEventInterfaceArrival) continue;
      DeviceKind kind = event.InterfaceClassGuid == GUID_DEVINTERFACE_KEYBOARD ? DeviceKind::kKeyboard
                        : event.InterfaceClassGuid == GUID_DEVINTERFACE_MOUSE  ? DeviceKind::kMouse
                                                                               : DeviceKind::kHidCollection;
      Open(event.Name, kind);
    }
  }

  void Open(const std::u16string& link, DeviceKind kind) {
    std::lock_guard<std::mutex> guard(lock_);
    std::u16string key = link;
    std::transform(key.begin(), key.end(), key.begin(), [](char16_t c) { return c < 128 ? std::tolower(c) : c; });
    // A device that comes back gets a reader again; its old one ended with its removal.
    auto old = readers_.find(key);
    if (old != readers_.end()) readers_.erase(old);
    readers_.emplace(key, std::make_unique<DeviceReader>(link, kind));
  }

  ULONG queue_ = 0;
  std::thread watcher_;
  std::mutex lock_;
  std::map<std::u16string, std::unique_ptr<DeviceReader>> readers_;
};

std::mutex runningLock;
std::unique_ptr<RawInputThread> running;

}  // namespace

void StartRawInputThread() {
  std::lock_guard<std::mutex> guard(runningLock);
  if (running == nullptr) running = std::make_unique<RawInputThread>();
}

void StopRawInputThread() {
  std::lock_guard<std::mutex> guard(runningLock);
  running.reset();
}

}  // namespace platform::win32::user32
