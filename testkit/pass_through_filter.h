// A filter device that passes every request to the device below it, for the test drivers that sit
// in a device's stack to watch, hold, delay, veto or fail what goes by. Such a driver's entry sets
// the pass-through up (InitializePassThroughFilter) and then replaces the dispatch routines of the
// requests it acts on; those pass on what they let through with the routines below. The filter
// device's extension is a PassThroughExtension.
#pragma once

#include <wdm.h>

#include <string_view>

namespace tdlink::testing {

struct PassThroughExtension {
  PDEVICE_OBJECT lower;  // the device the filter device is attached to
};

PDEVICE_OBJECT LowerOf(PDEVICE_OBJECT filter);

// Dispatch routines. PassPnpDown: after a remove has passed, the filter device is detached and
// deleted. PassPowerDown: the next power request may start.
NTSTATUS NTAPI PassDown(PDEVICE_OBJECT filter, PIRP irp);
NTSTATUS NTAPI PassPnpDown(PDEVICE_OBJECT filter, PIRP irp);
NTSTATUS NTAPI PassPowerDown(PDEVICE_OBJECT filter, PIRP irp);

// AddDevice: a filter device on top of `pdo`'s stack with the I/O and power flags of the device
// below it.
NTSTATUS NTAPI AddPassThroughDevice(PDRIVER_OBJECT driver, PDEVICE_OBJECT pdo);

// AddDevice, every dispatch routine and an unload that has nothing to do.
void NTAPI InitializePassThroughFilter(PDRIVER_OBJECT driver);

// Loads a filter driver in this process under the service name `service`; `entry` is its
// DriverEntry.
NTSTATUS LoadFilterDriver(std::u16string_view service, PDRIVER_INITIALIZE entry, PDRIVER_OBJECT* driver);

}  // namespace tdlink::testing
