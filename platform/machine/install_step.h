// Installing the system into a computer's image, as a Windows setup would: the built deliverables
// are copied under their Windows names and their services are entered in the registry.
#pragma once

#include <string>

#include "platform/base/ntstatus.h"
#include "platform/base/windows_types.h"
#include "platform/kernel/registry_types.h"

namespace platform::machine {

// One service key \Registry\Machine\System\CurrentControlSet\Services\<name>.
struct ServiceEntry {
  std::u16string name;
  ULONG type = SERVICE_KERNEL_DRIVER;
  ULONG start = SERVICE_DEMAND_START;
  ULONG errorControl = SERVICE_ERROR_NORMAL;
  std::u16string imagePath;  // REG_EXPAND_SZ; empty: no ImagePath value
};

// Creates or updates the service key (and the keys above it) with Type, Start, ErrorControl and
// ImagePath; an existing key keeps its other values and subkeys (Parameters).
NTSTATUS WriteServiceEntry(const ServiceEntry& entry);

}  // namespace platform::machine
