#include "bus_settings.h"

#include "registry_parameters.h"

namespace {

constexpr UCHAR kDefaultQuality = 75;
constexpr UCHAR kMaxQuality = 100;
constexpr UCHAR kDefaultSampling = 3;
constexpr ULONG kDefaultThroughPut = 0xFFFF;

}  // namespace

VOID ReadStartSettings(PDEVICE_EXTENSION extension) {
  ReadParameter(u"Legacy", sizeof extension->Legacy, &extension->Legacy);
  ReadParameter(u"DriverModel", sizeof extension->DriverModel, &extension->DriverModel);
}

VOID LoadDeviceSettings(PDEVICE_EXTENSION extension) {
  extension->Quality = kDefaultQuality;
  extension->Sampling = kDefaultSampling;
  extension->EnableJpeg = 0;
  extension->ThroughPut = kDefaultThroughPut;
  extension->ThroughputState = 0;
  ReadParameter(u"Quality", sizeof extension->Quality, &extension->Quality);
  ReadParameter(u"Sampling", sizeof extension->Sampling, &extension->Sampling);
  ReadParameter(u"EnableJpeg", sizeof extension->EnableJpeg, &extension->EnableJpeg);
  ReadParameter(u"ThroughPut", sizeof extension->ThroughPut, &extension->ThroughPut);
  if (extension->Quality > kMaxQuality) extension->Quality = kMaxQuality;
  WriteInstanceParameter(0, u"UsbSpeed", sizeof extension->UsbSpeed, &extension->UsbSpeed);
  InterlockedExchange(&extension->ErrorCode, 0);
  LONG errorCode = 0;
  WriteInstanceParameter(0, u"ErrorCode", sizeof errorCode, &errorCode);
}
