#include "drivers/tditdrv/tests/capture_modes.h"

#include <ntddkbd.h>

#include <vector>

#include "include/tdit_ioctl.h"
#include "platform/machine/ps2_boot_models.h"

namespace tdit_test {
namespace {

// An INPUT_MODES request with the keyboard's and the mouse's mode.
std::vector<UCHAR> KeyboardAndMouseModes(UCHAR mode) {
  std::vector<UCHAR> modes(16, 0);
  modes[0] = 1;
  modes[4] = modes[8] = mode;
  return modes;
}

}  // namespace

bool AttachedTo(ControlFile& control, platform::ps2::Ps2Keyboard* keyboard) {
  return Eventually([&] {
    control.Set(IOCTL_TDIT_KEYBOARD_INDICATORS, SetU32(0));
    control.Set(IOCTL_TDIT_KEYBOARD_INDICATORS, SetU32(KEYBOARD_NUM_LOCK_ON));
    return keyboard->Leds() == KEYBOARD_NUM_LOCK_ON;
  });
}

NTSTATUS SendToThePeer(ControlFile& control) {
  return control.Set(IOCTL_TDIT_INPUT_MODES, KeyboardAndMouseModes(TDIT_MODE_REMOTE));
}

// (With this computer in mode 2 as well, a run at times lost a few of the peer's keys in the
// middle of a text; not explained yet.)
bool CaptureOwnInput(ControlFile& control) {
  platform::ps2::Ps2Keyboard* keyboard = platform::machine::Ps2KeyboardModel();
  if (keyboard == nullptr) return false;
  control.Set(IOCTL_TDIT_FILTER_ENABLE, SetU32(TDIT_CLASS_KEYBOARD | TDIT_CLASS_MOUSE));
  return AttachedTo(control, keyboard) &&
         NT_SUCCESS(control.Set(IOCTL_TDIT_INPUT_MODES, KeyboardAndMouseModes(TDIT_MODE_SUPPRESS)));
}

}  // namespace tdit_test
