// CTandorSlaveGraphic, the display side of link mode 2: while the mode lasts, this computer's
// monitors are announced to the peer with their viewers (refreshed at every display change on the
// client's window thread), its own desktop is shown (Windows+D), the cursor hidden, the computer
// kept awake and immersive apps kept away; leaving the mode releases the viewers and puts back
// monitors, power and cursor.
#pragma once

#include <windows.h>

#include "tdap_graphic_ctrl.h"
#include "tdap_socket.h"

struct ITandorSlaveGraphicCtrl : public ITandorGraphicCtrl {};
struct ITandorSlaveGraphic : public IUnknown {};

// Hands out the slave's control (ITandorGraphicCtrl); E_INVALIDARG for a null out pointer, agent
// or channel or an empty path.
HRESULT CreateTandorSlaveGraphic(ITandorGraphicCtrl** out, ITandorInputAgent* agent, ITandorSocket* channel,
                                 const WCHAR* devicePath, HWND notifyWindow, bool controllerSide);
