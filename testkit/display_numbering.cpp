#include "display_numbering.h"

#include <algorithm>

#include "platform/kernel/pnp_syscalls.h"
#include "platform/kernel/syscall.h"
#include "tdbus_display_guid.h"
#include "tdbus_ioctl.h"
#include "testkit/device_interface_access.h"

namespace tdlink::testing {
namespace {

constexpr ULONG kDisplayNumbers = 10;
constexpr ULONG kNoNumber = 0xFFFFFFFF;

std::vector<std::u16string> EnabledDisplays() {
  std::vector<std::u16string> names;
  ULONG required = 0;
  NtGetDeviceInterfaceList(&GUID_DEVINTERFACE_TDBUS_DISPLAY, nullptr, 0, nullptr, 0, &required);
  std::vector<WCHAR> list(required + 1, 0);
  if (!NT_SUCCESS(NtGetDeviceInterfaceList(&GUID_DEVINTERFACE_TDBUS_DISPLAY, nullptr, 0, list.data(),
                                           static_cast<ULONG>(list.size()), &required)))
    return names;
  for (const WCHAR* name = list.data(); *name != 0; name += std::char_traits<char16_t>::length(name) + 1)
    names.emplace_back(name);
  return names;
}

}  // namespace

DisplayNumbering::DisplayNumbering() {
  ULONG queue = 0, filter = 0;
  if (NtCreatePlugPlayEventQueue(&queue) != STATUS_SUCCESS) return;
  GUID displays = GUID_DEVINTERFACE_TDBUS_DISPLAY;
  if (NtAddPlugPlayInterfaceFilter(queue, &displays, &filter) != STATUS_SUCCESS) {
    NtClosePlugPlayEventQueue(queue);
    return;
  }
  queue_ = queue;
  for (const std::u16string& name : EnabledDisplays()) Arrived(name);
  watcher_ = std::thread([this] { Run(); });
}

DisplayNumbering::~DisplayNumbering() {
  if (queue_ != 0) NtClosePlugPlayEventQueue(queue_);  // the watcher's wait returns
  if (watcher_.joinable()) watcher_.join();
  for (const Numbered& display : held_) NtClose(display.file);
}

std::vector<ULONG> DisplayNumbering::Handed() {
  std::lock_guard guard(lock_);
  return handed_;
}

void DisplayNumbering::Run() {
  for (;;) {
    PNP_USER_EVENT event{};
    if (NtGetPlugPlayEvent(queue_, nullptr, &event) != STATUS_SUCCESS) return;
    const std::u16string name(event.Name);
    if (event.Kind == PnpEventInterfaceArrival) Arrived(name);
    if (event.Kind == PnpEventInterfaceRemoval) Removed(name);
  }
}

ULONG DisplayNumbering::LowestFreeNumber() const {
  for (ULONG number = 0; number < kDisplayNumbers; ++number)
    if (std::none_of(held_.begin(), held_.end(), [&](const Numbered& d) { return d.number == number; })) return number;
  return kNoNumber;
}

void DisplayNumbering::Arrived(const std::u16string& name) {
  std::lock_guard guard(lock_);
  if (std::any_of(held_.begin(), held_.end(), [&](const Numbered& d) { return d.name == name; })) return;
  const ULONG number = LowestFreeNumber();
  HANDLE file = nullptr;
  if (number == kNoNumber || !NT_SUCCESS(OpenInterface(name, &file))) return;
  TDBUS_ASSOCIATE_DISP associate{number, 0, 1, 0};
  IO_STATUS_BLOCK io{};
  const NTSTATUS status = NtDeviceIoControlFile(file, nullptr, nullptr, nullptr, &io, IOCTL_P2USBDDI_ASSOCIATE_DISP,
                                                &associate, sizeof associate, &associate, sizeof associate);
  if (!NT_SUCCESS(status)) {
    NtClose(file);
    return;
  }
  held_.push_back({name, file, number});
  handed_.push_back(number);
}

void DisplayNumbering::Removed(const std::u16string& name) {
  std::lock_guard guard(lock_);
  auto it = std::find_if(held_.begin(), held_.end(), [&](const Numbered& d) { return d.name == name; });
  if (it == held_.end()) return;
  NtClose(it->file);
  held_.erase(it);
}

}  // namespace tdlink::testing
