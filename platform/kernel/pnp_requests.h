// The requests the PnP and power managers send to device stacks: an IRP_MJ_PNP or IRP_MJ_POWER IRP
// built for the top of the stack, sent and waited for. PnP requests start with the status
// STATUS_NOT_SUPPORTED, as Windows sends them, so that a driver that does not handle one passes it
// on unchanged.
#pragma once

#include <functional>

#include "io_structures.h"

namespace platform::kernel::pnp {

struct RequestResult {
  NTSTATUS status = STATUS_NOT_SUPPORTED;
  ULONG_PTR information = 0;
};

// Sends a request with `minor` to the top of the stack `device` is in; `fill` sets up the
// parameters of the stack location the top device receives. Waits for its completion.
RequestResult SendPnpRequest(PDEVICE_OBJECT device, UCHAR minor, const std::function<void(PIO_STACK_LOCATION)>& fill = {});
RequestResult SendPowerRequest(PDEVICE_OBJECT device, UCHAR minor, const std::function<void(PIO_STACK_LOCATION)>& fill);

}  // namespace platform::kernel::pnp
