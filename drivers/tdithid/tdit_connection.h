// tdithid as the inject client of tditdrv: the connection decision and the client callbacks.
#pragma once

#include "virtual_hid_device.h"

// The input mode of input injected from the peer.
constexpr ULONG kInjected = 4;

// Connects when the device is started, in D0 and a link path is set, else disconnects (and the
// modes become 0); either way release rounds start. PASSIVE_LEVEL, never inside a callback.
VOID TditHidDecideConnection();
// Sends the keyboard LED flags to the peer while this computer receives the peer's keyboard.
VOID TditHidSendLedFlags(USHORT flags);
