// Which drivers make up a device's stack, chosen the way Windows does from what installation wrote
// into the registry (all paths under \Registry\Machine\System\CurrentControlSet):
//
//   Control\DriverDatabase\DeviceIds\<hardware or compatible ID>   the installed-driver table:
//       one key per ID that an installed driver serves, the ID's parts as nested keys
//       ("...\DeviceIds\USB\VID_1234&PID_5678"), with the values
//         Service       REG_SZ        the function driver's service name
//         UpperFilters  REG_MULTI_SZ  (optional) filter services above it
//         LowerFilters  REG_MULTI_SZ  (optional) filter services below it
//         ClassGUID     REG_SZ        (optional) the device setup class, "{...}"
//         DeviceDesc    REG_SZ        (optional) the device's description
//   Enum\<instance path>                                            the device's instance key:
//       HardwareID and CompatibleIDs (REG_MULTI_SZ) as the bus reported them; once a driver is
//       installed for the device, the table entry's values copied here, and Driver (REG_SZ,
//       "{class guid}\NNNN") naming its driver key Control\Class\{class guid}\NNNN
//   Control\Class\{class guid}   UpperFilters / LowerFilters (REG_MULTI_SZ): class filters
//
// A device whose instance key already names a Service keeps the drivers it was installed with (as
// after a restart of the computer). Otherwise its hardware IDs are looked up in the table in
// order, then its compatible IDs; the first entry found is installed. A device without the
// ClassGUID value belongs to the Unknown class {4d36e97e-e325-11ce-bfc1-08002be10318}.
//
// The stack is built bottom up: device lower filters, class lower filters, the function driver,
// device upper filters, class upper filters.
#pragma once

#include <string>
#include <vector>

#include "device_node.h"

namespace platform::kernel::pnp {

struct DriverBinding {
  std::u16string service;
  std::vector<std::u16string> upperFilters;
  std::vector<std::u16string> lowerFilters;
  std::u16string classGuid;  // empty: none
  std::u16string description;
};

// Writes the table entry for `id` (an installation step: tests and the computer's installer).
NTSTATUS InstallDriverForId(std::u16string_view id, const DriverBinding& binding);

// The filters of a device setup class (Control\Class\{guid} UpperFilters / LowerFilters), read
// and written as installation does; an empty list removes the value.
std::vector<std::u16string> ClassFilters(std::u16string_view classGuid, bool upper);
NTSTATUS SetClassFilters(std::u16string_view classGuid, bool upper, const std::vector<std::u16string>& filters);
// The registry paths of a device's keys.
std::u16string EnumKeyPath(std::u16string_view instancePath);
// The driver key named by the instance key's Driver value; empty when no driver is installed.
std::u16string DriverKeyPath(std::u16string_view instancePath);

// The service names of `node`'s stack bottom up, with the index of the function driver. Writes the
// IDs into the instance key and installs from the table when the device has no driver yet. False
// when no driver is installed and none serves its IDs.
struct StackServices {
  std::vector<std::u16string> services;
  size_t functionIndex = 0;
};
bool ChooseStackServices(const DeviceNode& node, StackServices* stack);

// A value of the device's instance key (REG_SZ or REG_MULTI_SZ data as stored); false when
// missing.
bool ReadInstanceValue(std::u16string_view instancePath, std::u16string_view name, ULONG* type, std::vector<UCHAR>* data);

}  // namespace platform::kernel::pnp
