// Root-enumerated device nodes that setup creates: a driver package for a device no bus reports
// (a virtual HID device) has setup make a node for it under Enum\ROOT, and the root enumerator
// reports that node at every boot from then on, so that the device gets its driver as any other
// does.
//
// A node is Enum\ROOT\<SERVICE>\<nnnn> (the service's name in capitals, the first free four-digit
// instance; a node with the same hardware ID is used again) with HardwareID and the DWORD
// CreatedBySetup 1, which tells it from the nodes the Plug and Play manager keeps for devices that
// models add at run time.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "../base/ntstatus.h"
#include "computer_boot.h"

namespace platform::machine {

// Writes (or finds) the node of `hardwareId` for `service`; `instancePath` gets "ROOT\<SERVICE>\<nnnn>".
NTSTATUS WriteSetupRootDevice(std::u16string_view service, std::u16string_view hardwareId, std::u16string* instancePath);

// The boot's device model of the nodes setup created: each is added to the root while it lives,
// and unplugged when it goes. Nodes that cannot be added are in Failures().
class SetupRootDevices final : public DeviceModel {
 public:
  SetupRootDevices();
  ~SetupRootDevices() override;
  const std::vector<std::string>& Failures() const { return failures_; }

 private:
  std::vector<std::u16string> added_;
  std::vector<std::string> failures_;
};

}  // namespace platform::machine
