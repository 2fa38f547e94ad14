// A computer's graphics hardware as its settings give it ([display] in computer_settings.h): its
// adapters and the physical monitors on them. The display model (display_model.h) starts from it.
#pragma once

#include <string>
#include <vector>

#include "user32_types.h"

namespace platform::win32::user32 {

// A mode of a monitor: its size in pixels, colour depth and refresh rate.
struct DisplayMode {
  LONG width = 0;
  LONG height = 0;
  ULONG bitsPerPixel = 32;
  ULONG frequency = 60;
  bool operator==(const DisplayMode&) const = default;
};

struct DisplayAdapterSetup {
  std::u16string name;  // what EnumDisplayDevicesW gives as the device string
  USHORT pciVendorId = 0;
  USHORT pciDeviceId = 0;
};

struct MonitorSetup {
  size_t adapter = 0;  // index into DisplaySetup::adapters
  DisplayMode native;  // the monitor's preferred mode, one of `modes`
  std::vector<DisplayMode> modes;
  std::vector<BYTE> edid;  // empty: the model makes one from the native mode
  POINT position{0, 0};    // on the virtual screen
  bool primary = false;
  bool active = true;  // part of the desktop
};

struct DisplaySetup {
  std::vector<DisplayAdapterSetup> adapters;
  std::vector<MonitorSetup> monitors;
};

// One adapter with one 1920x1080 monitor, also offering 1600x900, 1280x1024, 1280x720 and 1024x768.
DisplaySetup DefaultDisplaySetup();

}  // namespace platform::win32::user32
