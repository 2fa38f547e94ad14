// The immersive-app preventer: while this computer shows the peer's desktop (Windows 8 class on),
// the Start screen or an immersive app turning visible on any monitor brings this computer's own
// desktop back with Windows+D, injected through the input library's keyboard control.
#pragma once

#include <windows.h>

#include "tdap_graphic_ctrl.h"

// Hands out the preventer's ITandorGraphic (DisplayChange: the monitors changed).
HRESULT CreateTandorMetroStylePreventer(ITandorGraphic** out, void* ignored, ITandorInputAgent* agent);
