// The chip's first control read after a connect needs its endpoints held in a particular setting
// until that read has been seen. The workaround's state lives in the top four bits of the
// chip's scratch register (indexed register 11): idle, waiting for the first control read, or
// seen below or at SuperSpeed.
#pragma once

#include "library_extension.h"

#define UDEV_WORKAROUND_IDLE 0
#define UDEV_WORKAROUND_WAITING 1
#define UDEV_WORKAROUND_SEEN_HIGH_SPEED 2
#define UDEV_WORKAROUND_SEEN_SUPER_SPEED 3

ULONG WorkaroundState(PUDEV_LIBRARY lib);
// At enable and at attach: holds the endpoints and waits for the first control read.
VOID ArmFirstControlReadWorkaround(PUDEV_LIBRARY lib);
// At a SETUP: the first device-to-host request while waiting ends the workaround.
VOID CompleteFirstControlReadWorkaround(PUDEV_LIBRARY lib, UCHAR bmRequestType);
