// The station's raw input: registrations by usage and the WM_INPUT records.
#include <algorithm>
#include <cstring>

#include "../../base/platform_clock.h"
#include "../../base/winerror.h"
#include "raw_input_devices.h"
#include "window_station.h"

namespace platform::win32::user32 {
namespace {

constexpr USHORT kGenericDesktop = 1;
constexpr USHORT kMouseUsage = 2;
constexpr USHORT kKeyboardUsage = 6;
// WM_INPUT handles older than this many records are gone, as an unread one is on Windows.
constexpr size_t kKeptRecords = 1024;

USHORT UsageOf(ULONG type) { return type == RIM_TYPEKEYBOARD ? kKeyboardUsage : kMouseUsage; }

}  // namespace

DWORD WindowStation::RegisterRawInput(const RAWINPUTDEVICE* devices, ULONG count) {
  std::shared_ptr<ThreadQueue> queue = CurrentQueue();
  std::lock_guard<std::mutex> guard(lock_);
  for (ULONG i = 0; i < count; ++i) {
    const RAWINPUTDEVICE& d = devices[i];
    bool remove = (d.dwFlags & RIDEV_REMOVE) != 0;
    if ((remove && d.hwndTarget != nullptr) || ((d.dwFlags & RIDEV_INPUTSINK) != 0 && d.hwndTarget == nullptr))
      return ERROR_INVALID_PARAMETER;
    if (d.hwndTarget != nullptr) {
      Window* target = FindLocked(d.hwndTarget);
      if (target == nullptr) return ERROR_INVALID_WINDOW_HANDLE;
    }
  }
  for (ULONG i = 0; i < count; ++i) {
    const RAWINPUTDEVICE& d = devices[i];
    std::erase_if(rawInputRegistrations_, [&](const RawInputRegistration& r) {
      return r.queue.lock() == queue && r.device.usUsagePage == d.usUsagePage && r.device.usUsage == d.usUsage;
    });
    if ((d.dwFlags & RIDEV_REMOVE) == 0) rawInputRegistrations_.push_back(RawInputRegistration{d, queue});
  }
  return ERROR_SUCCESS;
}

void WindowStation::DeliverRawInput(const std::u16string& device, ULONG type, const void* record, ULONG size) {
  std::lock_guard<std::mutex> guard(lock_);
  Window* foreground = FindLocked(foreground_);
  for (const RawInputRegistration& r : rawInputRegistrations_) {
    std::shared_ptr<ThreadQueue> queue = r.queue.lock();
    if (queue == nullptr || !queue->Alive() || r.device.usUsagePage != kGenericDesktop || r.device.usUsage != UsageOf(type))
      continue;
    bool inForeground = foreground != nullptr && foreground->queue == queue;
    if (!inForeground && (r.device.dwFlags & RIDEV_INPUTSINK) == 0) continue;
    HWND target = r.device.hwndTarget != nullptr ? r.device.hwndTarget : queue->focus;
    Window* window = FindLocked(target);
    if (window == nullptr) continue;
    USER_RAW_INPUT kept{};
    kept.type = type;
    kept.size = std::min<ULONG>(size, sizeof kept.data);
    kept.wParam = inForeground ? RIM_INPUT : RIM_INPUTSINK;
    size_t chars = std::min(device.size(), std::size(kept.device) - 1);
    std::memcpy(kept.device, device.data(), chars * sizeof(WCHAR));
    std::memcpy(kept.data, record, kept.size);
    ULONG_PTR handle = nextRawInput_++;
    rawInputs_[handle] = kept;
    if (rawInputs_.size() > kKeptRecords) rawInputs_.erase(rawInputs_.begin());
    MSG m{};
    m.hwnd = target;
    m.message = WM_INPUT;
    m.wParam = kept.wParam;
    m.lParam = static_cast<LPARAM>(handle);
    m.time = MessageTime(PlatformClock::MonotonicMilliseconds());
    m.pt = input_.pointer;
    window->queue->Post(m);
  }
}

DWORD WindowStation::RawInputData(HRAWINPUT handle, USER_RAW_INPUT* out) {
  std::lock_guard<std::mutex> guard(lock_);
  auto it = rawInputs_.find(reinterpret_cast<ULONG_PTR>(handle));
  if (it == rawInputs_.end()) return ERROR_INVALID_HANDLE;
  *out = it->second;
  return ERROR_SUCCESS;
}

}  // namespace platform::win32::user32
