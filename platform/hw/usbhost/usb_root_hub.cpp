#include "usb_root_hub.h"

#include <atomic>

#include "usb_hub_driver.h"
#include "usb_hub_fdo.h"
#include "../../kernel/object_manager.h"
#include "../../kernel/pnp_driver_install.h"
#include "../../kernel/pnp_manager_control.h"
#include "../../kernel/driver_object_control.h"

namespace platform::usbhost {

namespace {
constexpr ULONG kPortNumber = 1;
constexpr char16_t kRootHubId[] = u"USB\\ROOT_HUB30";
std::atomic<ULONG> hubCount{0};
}

UsbRootHub::UsbRootHub(int fd, UsbRootHubSettings settings)
    : settings_(settings), driver_(AcquireHubDriver()) {
  port_ = std::make_unique<cable::CableHostPort>(fd, settings_.maxSpeed, *this, settings_.cable);
  thread_ = std::thread([this] { Run(); });
  if (settings_.plugAndPlay) JoinPnp();
}

void UsbRootHub::JoinPnp() {
  hubNumber_ = hubCount.fetch_add(1) + 1;
  RegisterRootHub(hubNumber_, this);
  kernel::pnp::DriverBinding binding;
  binding.service = u"usbhub";
  binding.description = u"USB Root Hub (USB 3.0)";
  kernel::pnp::InstallDriverForId(kRootHubId, binding);
  kernel::pnp::RootDeviceTraits traits;
  traits.deviceId = kRootHubId;
  traits.instanceId = std::u16string(u"HUB") + static_cast<char16_t>(u'0' + hubNumber_ % 10) +
                    static_cast<char16_t>(u'0' + hubNumber_ / 10 % 10);
  traits.hardwareIds = {kRootHubId};
  traits.capabilities.Address = hubNumber_;
  kernel::pnp::AddRootDevice(traits, &instancePath_);
}

void UsbRootHub::LeavePnp() {
  {
    std::lock_guard lock(mutex_);
    leavingPnp_ = true;
  }
  if (!instancePath_.empty()) kernel::pnp::UnplugRootDevice(instancePath_);
  kernel::pnp::WaitForPnpIdle();
  UnregisterRootHub(hubNumber_);
}

void UsbRootHub::StartedInPnp(PDEVICE_OBJECT busPdo) {
  std::lock_guard lock(mutex_);
  busPdo_ = busPdo;
}

void UsbRootHub::LeavingPnp() {
  std::lock_guard lock(mutex_);
  leavingPnp_ = true;
  busPdo_ = nullptr;
}

std::vector<PDEVICE_OBJECT> UsbRootHub::ReportedPdos() const {
  std::lock_guard lock(mutex_);
  if (present_ == nullptr || leavingPnp_ || present_->Gone()) return {};
  ObReferenceObject(present_->DeviceObject());
  return {present_->DeviceObject()};
}

void UsbRootHub::ReportRelationsChanged() {
  PDEVICE_OBJECT bus;
  {
    std::lock_guard lock(mutex_);
    bus = busPdo_;
  }
  if (bus != nullptr) IoInvalidateDeviceRelations(bus, BusRelations);
}

void UsbRootHub::PdoRemoved(UsbDevicePdo* pdo) {
  std::unique_ptr<UsbDevicePdo> removed;
  {
    std::lock_guard lock(mutex_);
    // A device still on the port keeps its PDO (its stack may be built again), unless the hub
    // itself is leaving.
    if (!pdo->Gone() && !leavingPnp_) return;
    for (auto it = devices_.begin(); it != devices_.end(); ++it) {
      if (it->get() != pdo) continue;
      removed = std::move(*it);
      devices_.erase(it);
      break;
    }
    if (present_ == pdo) present_ = nullptr;
  }
  if (removed) removed->DeleteDeviceObject();
}

UsbRootHub::~UsbRootHub() {
  if (settings_.plugAndPlay) LeavePnp();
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
      if (!event.attach) present_ = nullptr;
      changed_.notify_all();
    }
    if (event.attach) Enumerate(event);
    ReportRelationsChanged();
    // Only now is the device announced: whoever waits for it finds it reported to PnP already.
    std::lock_guard lock(mutex_);
    announced_ = present_;
    changed_.notify_all();
  }
}

void UsbRootHub::Enumerate(const Event& attach) {
  UCHAR address = nextAddress_;
  nextAddress_ = static_cast<UCHAR>(nextAddress_ % 127 + 1);
  std::optional<EnumeratedDevice> device = EnumerateDevice(*port_, attach.speed, address, settings_.enumerationRequestTimeout);
  std::unique_ptr<UsbDevicePdo> pdo;
  if (device) {
    pdo = std::make_unique<UsbDevicePdo>(*port_, std::move(*device), kPortNumber,
                                         [this](UsbDevicePdo* removed) { PdoRemoved(removed); });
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
  changed_.wait_for(lock, timeout, [&] { return present_ != nullptr && present_ == announced_; });
  return present_ == nullptr || present_ != announced_ ? nullptr : present_->DeviceObject();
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
