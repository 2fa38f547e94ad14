#include "platform/hw/usbhost/usb_root_hub.h"

#include "platform/hw/usbhost/usb_hub_driver.h"
#include "platform/kernel/driver_object.h"

namespace platform::usbhost {

namespace {
constexpr ULONG kPortNumber = 1;
}

UsbRootHub::UsbRootHub(int fd, UsbRootHubSettings settings)
    : settings_(settings), driver_(AcquireHubDriver()) {
  port_ = std::make_unique<cable::CableHostPort>(fd, settings_.maxSpeed, *this, settings_.cable);
  thread_ = std::thread([this] { Run(); });
}

UsbRootHub::~UsbRootHub() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    changed_.notify_all();
  }
  // Ends an enumeration under way: its control transfer fails with the cable.
  port_->Unplug();
  thread_.join();
  for (auto& device : devices_) {
    device->MarkGone();
    kernel::DriverScope scope(driver_);
    device->DeleteDeviceObject();
  }
  port_.reset();
  devices_.clear();
  ReleaseHubDriver();
}

void UsbRootHub::OnAttach(cable::UsbSpeed speed) {
  std::lock_guard lock(mutex_);
  events_.push_back({true, speed, ++attaches_});
  changed_.notify_all();
}

void UsbRootHub::OnDetach() {
  std::lock_guard lock(mutex_);
  ++detaches_;
  // At once, on the cable's thread: nothing the old PDO sends may reach a device that attaches
  // next.
  if (present_ != nullptr) present_->MarkGone();
  events_.push_back({false, cable::UsbSpeed::Full, 0});
  changed_.notify_all();
}

void UsbRootHub::Run() {
  for (;;) {
    Event event;
    {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [&] { return stopping_ || !events_.empty(); });
      if (stopping_) return;
      event = events_.front();
      events_.pop_front();
      if (!event.attach) {
        present_ = nullptr;
        changed_.notify_all();
        continue;
      }
    }
    Enumerate(event);
  }
}

void UsbRootHub::Enumerate(const Event& attach) {
  UCHAR address = nextAddress_;
  nextAddress_ = static_cast<UCHAR>(nextAddress_ % 127 + 1);
  std::optional<EnumeratedDevice> device = EnumerateDevice(*port_, attach.speed, address);
  std::unique_ptr<UsbDevicePdo> pdo;
  if (device) {
    pdo = std::make_unique<UsbDevicePdo>(*port_, std::move(*device), kPortNumber);
    kernel::DriverScope scope(driver_);
    if (!NT_SUCCESS(pdo->CreateDeviceObject(driver_))) pdo.reset();
  }
  std::lock_guard lock(mutex_);
  if (!pdo) {
    ++failedEnumerations_;
  } else {
    if (detaches_ >= attach.attachNumber) {
      pdo->MarkGone();
    } else {
      present_ = pdo.get();
    }
    devices_.push_back(std::move(pdo));
  }
  changed_.notify_all();
}

PDEVICE_OBJECT UsbRootHub::WaitForDevice(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  changed_.wait_for(lock, timeout, [&] { return present_ != nullptr; });
  return present_ == nullptr ? nullptr : present_->DeviceObject();
}

bool UsbRootHub::WaitForDeviceGone(PDEVICE_OBJECT pdo, std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] { return present_ == nullptr || present_->DeviceObject() != pdo; });
}

size_t UsbRootHub::FailedEnumerations() const {
  std::lock_guard lock(mutex_);
  return failedEnumerations_;
}

}  // namespace platform::usbhost
