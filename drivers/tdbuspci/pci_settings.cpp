#include "pci_settings.h"

#include "registry_parameters.h"

namespace {

constexpr UCHAR kLongestInterval = 16;

}  // namespace

VOID ReadDriverSettings(PDEVICE_EXTENSION extension) {
  ReadParameter(u"DriverModel", sizeof extension->DriverModel, &extension->DriverModel);
  ReadParameter(u"BrandID", sizeof extension->BrandID, &extension->BrandID);
  UCHAR interval = extension->InterruptInterval;
  ReadParameter(u"InterruptInterval", sizeof interval, &interval);
  // bInterval counts 2^(n-1) service intervals: 0 or anything above 16 is no valid interval.
  extension->InterruptInterval = interval >= 1 && interval <= kLongestInterval ? interval : kDefaultInterruptInterval;
  WriteInstanceValue(u"BrandID", sizeof extension->BrandID, &extension->BrandID);
}

NTSTATUS WriteInstanceValue(PCWSTR name, ULONG size, PVOID data) {
  if (KeGetCurrentIrql() > PASSIVE_LEVEL) return STATUS_UNSUCCESSFUL;
  return WriteInstanceParameter(0, name, size, data);
}
