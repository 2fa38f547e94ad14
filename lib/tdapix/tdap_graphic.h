// CTandorGraphic, the graphic container: the display half of one device object. It owns the
// master and the slave graphic, forwards link-mode changes, display changes and shutdown to both,
// and runs the event thread that asks the client for a display change again (WM_DISPLAYCHANGE to
// the notify window) when one came while a link-mode change was in progress.
#pragma once

#include <windows.h>

#include "tdap_graphic_ctrl.h"
#include "tdap_socket.h"

// How the container makes its children; a factory left null, or one that hands out null, leaves
// the container without that child.
struct TdapGraphicChildren {
  HRESULT (*createMaster)(ITandorMasterGraphicCtrl** out, ITandorInputAgent* agent, ITandorSocket* channel,
                          const WCHAR* devicePath, bool controllerSide) = nullptr;
  HRESULT (*createSlave)(ITandorGraphicCtrl** out, ITandorInputAgent* agent, ITandorSocket* channel,
                         const WCHAR* devicePath, HWND notifyWindow, bool controllerSide) = nullptr;
};

// The children of the containers the library's device objects make: the master and slave
// graphics (tests put recording ones).
TdapGraphicChildren& TdapLibraryGraphicChildren();

// Hands out the container's ITandorGraphic; it also answers ITandorGraphicCtrl, and the master's
// interfaces through its master.
HRESULT CreateTandorGraphic(ITandorGraphic** out, IUnknown* outer, ITandorInputAgent* agent, ITandorSocket* channel,
                            const WCHAR* devicePath, HWND notifyWindow, bool controllerSide,
                            const TdapGraphicChildren& children = TdapLibraryGraphicChildren());
