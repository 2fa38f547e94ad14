#include "testkit/usb_link_bench.h"

#include "platform/hw/cable/cable_socket.h"

namespace platform::usbhost::testing {

std::vector<UCHAR> BridgeResources(const hal::PciLocation& where, bool memory, bool interrupt) {
  std::optional<hal::PciAssignedResources> assigned = hal::PciResources(where);
  std::vector<UCHAR> bytes(sizeof(CM_PARTIAL_RESOURCE_LIST) + 2 * sizeof(CM_PARTIAL_RESOURCE_DESCRIPTOR));
  auto* list = reinterpret_cast<PCM_PARTIAL_RESOURCE_LIST>(bytes.data());
  list->Version = 1;
  list->Revision = 1;
  if (!assigned) return bytes;  // an empty slot has no resources: a start on them fails
  if (memory) {
    CM_PARTIAL_RESOURCE_DESCRIPTOR& d = list->PartialDescriptors[list->Count++];
    d.Type = CmResourceTypeMemory;
    d.ShareDisposition = CmResourceShareDeviceExclusive;
    d.Flags = CM_RESOURCE_MEMORY_READ_WRITE;
    d.u.Memory.Start.QuadPart = static_cast<LONGLONG>(assigned->bars[0].start);
    d.u.Memory.Length = assigned->bars[0].length;
  }
  if (interrupt) {
    CM_PARTIAL_RESOURCE_DESCRIPTOR& d = list->PartialDescriptors[list->Count++];
    d.Type = CmResourceTypeInterrupt;
    d.ShareDisposition = CmResourceShareShared;
    d.Flags = CM_RESOURCE_INTERRUPT_LEVEL_SENSITIVE;
    d.u.Interrupt.Level = assigned->interruptLevel;
    d.u.Interrupt.Vector = assigned->interruptVector;
    d.u.Interrupt.Affinity = assigned->interruptAffinity;
  }
  return bytes;
}

UsbLinkBench::UsbLinkBench(UsbLinkBenchSettings settings) : settings_(std::move(settings)), chip_(settings_.chip) {
  plugged_ = hal::PlugPciDevice(settings_.slot, chip_);
  auto [hostFd, deviceFd] = cable::CableSocketPair();
  UsbRootHubSettings hub;
  hub.maxSpeed = settings_.hubSpeed;
  hub.plugAndPlay = settings_.plugAndPlay;
  hub_ = std::make_unique<UsbRootHub>(hostFd, hub);
  cableEnd_ = std::make_unique<hw::Usb3380CableEnd>(chip_, deviceFd, settings_.bridgeSpeed);
}

UsbLinkBench::~UsbLinkBench() {
  cableEnd_.reset();
  hub_.reset();
  if (plugged_) hal::UnplugPciDevice(settings_.slot);
}

PDEVICE_OBJECT UsbLinkBench::WaitForDevice(std::chrono::milliseconds timeout) { return hub_->WaitForDevice(timeout); }

void UsbLinkBench::Unplug() { hub_->Port().Unplug(); }

}  // namespace platform::usbhost::testing
