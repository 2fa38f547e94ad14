// A host controller's root hub with one port, on the host end of a cable. When the device at the
// far end connects its pull-up the port sees it attach at the speed both ends support (the
// port's fastest is a setting), resets it, enumerates it (usb_enumeration.h) and creates its PDO
// (usb_device_pdo.h) as a device of the hub driver. When the device disconnects, vanishes or the
// cable is unplugged, the PDO's device is gone at once: its requests fail from then on. A device
// that attaches again gets a new PDO.
//
// Attach and detach are handled in order on the hub's own thread, never on the cable's.
//
// With `plugAndPlay` the hub is a device of the PnP tree: a root device USB\ROOT_HUB30 served by
// the hub driver (usb_hub_fdo.h), whose bus relations are the device on the port. An arrival or a
// departure makes the hub call IoInvalidateDeviceRelations, so the PnP manager builds the device's
// stack, and gives it surprise removal and removal when it leaves; a removed PDO whose device has
// left is deleted. The hub leaves the tree (its devices with it) when it is destroyed.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "../cable/cable_host_port.h"
#include "usb_device_pdo.h"
#include "usb_enumeration.h"

namespace platform::usbhost {

struct UsbRootHubSettings {
  cable::UsbSpeed maxSpeed = cable::UsbSpeed::Super;
  cable::CableSettings cable;
  bool plugAndPlay = false;
  std::chrono::milliseconds enumerationRequestTimeout = kEnumerationRequestTimeout;
};

class UsbRootHub final : public cable::CableHostPort::Events {
 public:
  // Takes the host end `fd` of a connected cable stream.
  explicit UsbRootHub(int fd, UsbRootHubSettings settings = {});
  ~UsbRootHub() override;
  UsbRootHub(const UsbRootHub&) = delete;
  UsbRootHub& operator=(const UsbRootHub&) = delete;

  cable::CableHostPort& Port() { return *port_; }

  // The PDO of the device enumerated on the port, waiting at most `timeout` for one; null when
  // none is there by then (or its enumeration failed). In the PnP tree its arrival has been
  // reported by then (the PnP manager's work for it is queued).
  PDEVICE_OBJECT WaitForDevice(std::chrono::milliseconds timeout);
  // Waits at most `timeout` until the device of `pdo` has left; false if it is still there.
  bool WaitForDeviceGone(PDEVICE_OBJECT pdo, std::chrono::milliseconds timeout);
  // Attaches whose enumeration failed so far.
  size_t FailedEnumerations() const;

  // The instance path of the hub's node in the PnP tree (empty without plugAndPlay).
  const std::u16string& InstancePath() const { return instancePath_; }

  // For the hub's FDO: the PDOs to report as bus relations, each referenced for the caller.
  std::vector<PDEVICE_OBJECT> ReportedPdos() const;
  // The FDO has started on `busPdo`: arrivals and departures are reported from now on.
  void StartedInPnp(PDEVICE_OBJECT busPdo);
  // The FDO is being surprise-removed or removed: nothing more is reported, and removed PDOs go.
  void LeavingPnp();

  // cable::CableHostPort::Events
  void OnAttach(cable::UsbSpeed speed) override;
  void OnDetach() override;

 private:
  struct Event {
    bool attach;
    cable::UsbSpeed speed;
    uint64_t attachNumber;
  };
  void Run();
  void Enumerate(const Event& attach);
  void JoinPnp();
  void LeavePnp();
  void ReportRelationsChanged();
  void PdoRemoved(UsbDevicePdo* pdo);

  const UsbRootHubSettings settings_;
  PDRIVER_OBJECT driver_;
  std::unique_ptr<cable::CableHostPort> port_;

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Event> events_;
  bool stopping_ = false;
  std::vector<std::unique_ptr<UsbDevicePdo>> devices_;
  UsbDevicePdo* present_ = nullptr;
  UsbDevicePdo* announced_ = nullptr;  // present_ once its arrival has been reported to PnP
  size_t failedEnumerations_ = 0;
  uint64_t attaches_ = 0, detaches_ = 0;  // an attach numbered n is over once detaches_ >= n
  UCHAR nextAddress_ = 1;
  ULONG hubNumber_ = 0;
  std::u16string instancePath_;
  PDEVICE_OBJECT busPdo_ = nullptr;  // while the hub's FDO is started
  bool leavingPnp_ = false;
  std::thread thread_;
};

}  // namespace platform::usbhost
