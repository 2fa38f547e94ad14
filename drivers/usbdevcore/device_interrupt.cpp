#include "device_interrupt.h"

#include <wdm.h>

#include "chip_registers.h"
#include "control_requests.h"
#include "first_read_workaround.h"
#include "transfer.h"
#include "usb_connection.h"

namespace {

constexpr ULONG kDeviceStateCauses = 0x96;  // VBUS, root-port reset, suspend change, resume

VOID Acknowledge(PUDEV_LIBRARY lib, ULONG status1Bits) { WriteChip(lib, UDEV_REG_IRQ_STATUS1, status1Bits); }

VOID OnVbusPresentWhileDetached(PUDEV_LIBRARY lib, ULONG usbControl) {
  Acknowledge(lib, UDEV_STATUS1_VBUS);
  lib->DescriptorSet->DeviceState = UDEV_DEVICE_ATTACHED;
  if (usbControl & UDEV_USB_CONTROL_DETECT) ArmFirstControlReadWorkaround(lib);
  ReportEvent(lib, UDEV_EVENT_ATTACHED);
}

VOID OnAttachedCause(PUDEV_LIBRARY lib, ULONG status1) {
  const ULONG suspend = UDEV_STATUS1_SUSPEND_REQUEST | UDEV_STATUS1_SUSPEND_CHANGE;
  if ((status1 & suspend) == suspend) {
    Acknowledge(lib, 0x05);
    lib->DescriptorSet->DeviceState = UDEV_DEVICE_SUSPENDED;
    ReportEvent(lib, UDEV_EVENT_SUSPEND);
  } else if (status1 & UDEV_STATUS1_ROOT_PORT_RESET) {
    Acknowledge(lib, UDEV_STATUS1_ROOT_PORT_RESET);
    ResetConfigurationState(lib);
    ReportEvent(lib, UDEV_EVENT_BUS_RESET);
  } else if (ULONG other = status1 & (UDEV_STATUS1_VBUS | UDEV_STATUS1_SUSPEND_CHANGE | UDEV_STATUS1_RESUME)) {
    Acknowledge(lib, other);
  }
}

VOID OnSuspendedCause(PUDEV_LIBRARY lib, ULONG status1, ULONG usbStatus) {
  const ULONG fullOrHigh = UDEV_USB_STATUS_FULL_SPEED | UDEV_USB_STATUS_HIGH_SPEED;
  bool suspendEnded = (status1 & 0x0C) == UDEV_STATUS1_SUSPEND_CHANGE;
  bool superSpeedReset = (status1 & UDEV_STATUS1_ROOT_PORT_RESET) && !(usbStatus & fullOrHigh);
  if (suspendEnded || superSpeedReset) {
    Acknowledge(lib, UDEV_STATUS1_SUSPEND_CHANGE);
    lib->DescriptorSet->DeviceState = UDEV_DEVICE_ATTACHED;
    ReportEvent(lib, UDEV_EVENT_RESUME);
  } else if (status1 & UDEV_STATUS1_RESUME) {
    Acknowledge(lib, UDEV_STATUS1_RESUME);
    ReportEvent(lib, UDEV_EVENT_RESUME_SIGNAL);
  } else if (status1 & UDEV_STATUS1_VBUS) {
    Acknowledge(lib, UDEV_STATUS1_VBUS);
  }
}

VOID OnVbusAbsent(PUDEV_LIBRARY lib) {
  WriteChip(lib, UDEV_REG_IRQ_STATUS1, 0xD7);
  WriteChip(lib, UDEV_REG_IRQ_STATUS0, 0x1E009F);
  if (lib->DescriptorSet->DeviceState == UDEV_DEVICE_DETACHED) return;
  ResetConfigurationState(lib);
  lib->DescriptorSet->DeviceState = UDEV_DEVICE_DETACHED;
  ReportEvent(lib, UDEV_EVENT_DETACHED);
}

// Step 1 of the DPC: every endpoint of the configuration with a pending cause. Answers whether
// any was serviced; *ep0Serviced tells whether endpoint 0 was.
bool ServiceEndpoints(PUDEV_LIBRARY lib, ULONG* status0, ULONG* status1, bool* ep0Serviced) {
  bool any = false;
  CHAR count = lib->DescriptorSet->EndpointCount;
  for (LONG i = 0; i <= count && i < UDEV_ENDPOINT_RECORDS; ++i) {
    PUDEV_ENDPOINT ep = lib->EndpointByIndex[i];
    if (ep == nullptr) continue;
    if (!(*status0 & ep->StatusMask0) && !(*status1 & ep->StatusMask1)) continue;
    ServiceEndpoint(ep);
    any = true;
    if (i == 0) *ep0Serviced = true;
    *status0 = ReadChip(lib, UDEV_REG_IRQ_STATUS0);
    *status1 = ReadChip(lib, UDEV_REG_IRQ_STATUS1);
  }
  return any;
}

VOID ServeOneCause(PUDEV_LIBRARY lib) {
  ULONG status0 = ReadChip(lib, UDEV_REG_IRQ_STATUS0);
  ULONG status1 = ReadChip(lib, UDEV_REG_IRQ_STATUS1);
  if (status0 == UDEV_ALL_ONES) return;  // the chip is gone: it stays masked
  bool ep0Serviced = false;
  bool serviced = lib->DescriptorSet->EndpointCount != -1 && ServiceEndpoints(lib, &status0, &status1, &ep0Serviced);
  if (!serviced) {
    ULONG enable1 = ReadChip(lib, UDEV_REG_IRQ_ENABLE1);
    ULONG enable0 = ReadChip(lib, UDEV_REG_IRQ_ENABLE0);
    if (enable1 & status1 & kDeviceStateCauses)
      RunDeviceStateHandler(lib);
    else if (enable0 & status0 & UDEV_STATUS0_SETUP)
      HandleSetup(lib);
    else if (!ep0Serviced && (enable1 & status1 & UDEV_STATUS1_CONTROL_STATUS))
      ServiceEndpointZeroStatusStage(lib);
  }
  ModifyIrqEnable1(lib, 0, UDEV_ENABLE1_MASTER);
}

}  // namespace

VOID RunDeviceStateHandler(PUDEV_LIBRARY lib) {
  ULONG usbControl = ReadChip(lib, UDEV_REG_USB_CONTROL);
  ULONG status1 = ReadChip(lib, UDEV_REG_IRQ_STATUS1);
  ULONG usbStatus = ReadChip(lib, UDEV_REG_USB_STATUS);
  if (!(usbControl & UDEV_USB_CONTROL_VBUS)) return OnVbusAbsent(lib);
  switch (lib->DescriptorSet->DeviceState) {
    case UDEV_DEVICE_DETACHED: return OnVbusPresentWhileDetached(lib, usbControl);
    case UDEV_DEVICE_ATTACHED: return OnAttachedCause(lib, status1);
    case UDEV_DEVICE_SUSPENDED: return OnSuspendedCause(lib, status1, usbStatus);
    default: break;
  }
}

extern "C" {

BOOLEAN UDevAdv_DirqlIsr(PKINTERRUPT, PVOID LibraryExtension) {
  PUDEV_LIBRARY lib = LibraryOf(LibraryExtension);
  if (lib->Registers == nullptr) return FALSE;
  ULONG status0 = ReadChip(lib, UDEV_REG_IRQ_STATUS0);
  if (status0 == UDEV_ALL_ONES || !(status0 & UDEV_STATUS0_ASSERTED)) return FALSE;
  ClearChipBits(lib, UDEV_REG_IRQ_ENABLE1, UDEV_ENABLE1_MASTER);
  if (!lib->ClientHandlesInterrupt) IoRequestDpc(lib->DeviceObject, nullptr, lib);
  return TRUE;
}

ULONG UDevAdv_DpcIsr(PKDPC, PVOID, PVOID, PVOID LibraryExtension) {
  PUDEV_LIBRARY lib = LibraryOf(LibraryExtension);
  // A DPC queued before or during a stop, or one for a device without its descriptor set, has
  // nothing to do.
  if (lib == nullptr || lib->Registers == nullptr || lib->DescriptorSet == nullptr) return 0;
  if (InterlockedCompareExchange(&lib->DpcShutOut, 0, 0) != 0) return 0;
  ServeOneCause(lib);
  return 0;
}

}  // extern "C"
