// The interrupt path: the ISR only masks the chip and queues the DPC; the DPC serves, per run,
// either every endpoint with a pending cause, or one device-state change, or one SETUP, or one
// control status stage, then unmasks the chip (what remains raises the next interrupt). The
// device state handler runs the attach / reset / suspend / resume / detach machine and reports one
// event per transition. UDevAdv_DirqlIsr and UDevAdv_DpcIsr are declared in usbdevcore.h.
#pragma once

#include "library_extension.h"

VOID RunDeviceStateHandler(PUDEV_LIBRARY lib);
