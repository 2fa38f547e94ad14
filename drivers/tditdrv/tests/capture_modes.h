// What a computer of a two-computer input test or benchmark does with its own keyboard and mouse:
// the service's capture filters attached to them, and their input sent to the peer or discarded.
#pragma once

#include "drivers/tditdrv/tests/linked_service.h"
#include "platform/hw/ps2/ps2_devices.h"

namespace tdit_test {

// Whether the filters over the PS/2 keyboard came within kPatience: once the attach thread has put
// its filter there, the keyboard's LEDs follow the service's indicators.
bool AttachedTo(ControlFile& control, platform::ps2::Ps2Keyboard* keyboard);

// Keyboard and mouse input goes to the peer (mode 2): the INPUT_MODES request's status.
NTSTATUS SendToThePeer(ControlFile& control);

// The filters over this computer's own PS/2 keyboard and mouse discard what they bring (mode 3),
// so that only the peer's input reaches this computer's input thread. False when the filters did
// not attach or the modes were refused.
bool CaptureOwnInput(ControlFile& control);

}  // namespace tdit_test
