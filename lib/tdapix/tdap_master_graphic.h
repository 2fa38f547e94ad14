// CTandorMasterGraphic, the display side of link mode 1 as the device object and the manager reach
// it: the peer's announced monitors attached as remote displays, the desktop arranged onto them,
// the configuration of the activation put back on leaving. The manager chooses the main display
// site, which is mirrored to the peer.
#pragma once

#include <windows.h>

#include "tdap_display_topology.h"
#include "tdap_graphic_ctrl.h"
#include "tdap_socket.h"

// The manager's interface: the main display site (0 default, 1 local, 2 remote, 3 duplicate) and
// the configuration as it is now, remote displays recognised.
struct ITandorMasterGraphic : public IUnknown {
  virtual int STDMETHODCALLTYPE GetMainDisplaySite() = 0;
  // 0 to 3, else E_INVALIDARG; a new site is sent to the peer.
  virtual HRESULT STDMETHODCALLTYPE SetMainDisplaySite(int site) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetMainDisplaySiteCount(int* count) = 0;
  virtual HRESULT STDMETHODCALLTYPE Reserved6() = 0;
  virtual HRESULT STDMETHODCALLTYPE GetDisplayTopology(ITandorDisplayTopology** out) = 0;
};

// Hands out ITandorMasterGraphicCtrl; E_INVALIDARG for a null out pointer, agent or channel or an
// empty path.
HRESULT CreateTandorMasterGraphic(ITandorMasterGraphicCtrl** out, ITandorInputAgent* agent, ITandorSocket* channel,
                                  const WCHAR* devicePath, bool controllerSide);
