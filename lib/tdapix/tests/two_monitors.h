// The display setup of a test computer with two monitors side by side: 1920 x 1080 (primary, with
// a 16-bit mode and a portrait one besides its 32-bit modes) and 1280 x 1024 to its right.
#pragma once

#include "platform/win32/user32/display_model.h"

namespace tdap_test {

inline platform::win32::user32::DisplaySetup TwoMonitors() {
  namespace user32 = platform::win32::user32;
  user32::DisplaySetup setup;
  setup.adapters.push_back(user32::DisplayAdapterSetup{u"Test Adapter", 0x1234, 0x5678});
  user32::MonitorSetup left;
  left.native = {1920, 1080, 32, 60};
  left.modes = {left.native, {1280, 1024, 32, 60}, {1024, 768, 32, 60}, {1024, 768, 16, 60}, {1080, 1920, 32, 60}};
  left.primary = true;
  user32::MonitorSetup right;
  right.native = {1280, 1024, 32, 60};
  right.modes = {right.native, {1024, 768, 32, 60}};
  right.position = POINT{1920, 0};
  setup.monitors = {left, right};
  return setup;
}

}  // namespace tdap_test
