// What the device object drives of its display half: the control interface the graphic container
// and its master and slave offer, the master's own control, and the device's input agent through
// which the graphic objects reach the input library.
#pragma once

#include <windows.h>
#include <unknwn.h>

#include "tdap_api.h"
#include "tdit_api.h"

TDAP_DEFINE_IID(IID_ITandorMasterGraphic, 0x05);
TDAP_DEFINE_IID(IID_ITandorSlaveGraphic, 0x06);
TDAP_DEFINE_IID(IID_ITandorGraphicCtrl, 0x08);
TDAP_DEFINE_IID(IID_ITandorMasterGraphicCtrl, 0x0A);
TDAP_DEFINE_IID(IID_ITandorSlaveGraphicCtrl, 0x0B);
TDAP_DEFINE_IID(IID_ITandorInputAgent, 0x0F);

struct TdDisplayDescriptor;

struct ITandorGraphicCtrl : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE SetLinkMode(int mode) = 0;
  virtual HRESULT STDMETHODCALLTYPE NotifyDisplayChange() = 0;
  virtual HRESULT STDMETHODCALLTYPE Shutdown() = 0;
};

struct ITandorMasterGraphicCtrl : public ITandorGraphicCtrl {
  virtual HRESULT STDMETHODCALLTYPE SetExtendedPosition(int side) = 0;
  virtual HRESULT STDMETHODCALLTYPE ApplyPeerMainDisplaySite(int site) = 0;
  // `payload` is the 17-byte attach payload of the remote-display command.
  virtual HRESULT STDMETHODCALLTYPE AttachRemoteDisplay(const BYTE* payload, const TdDisplayDescriptor* descriptor) = 0;
  virtual HRESULT STDMETHODCALLTYPE DetachRemoteDisplay(ULONG displayId) = 0;
  virtual HRESULT STDMETHODCALLTYPE RestoreTopology() = 0;
};

// Each getter hands out one reference (the caller releases it), or null without an input library.
struct ITandorInputAgent : public IUnknown {
  virtual ITditLink* STDMETHODCALLTYPE GetLink() = 0;
  virtual ITditSharingControl* STDMETHODCALLTYPE GetSharingControl() = 0;
  virtual ITditKeyboardControl* STDMETHODCALLTYPE GetKeyboardControl() = 0;
  virtual ITditTouchControl* STDMETHODCALLTYPE GetTouchControl() = 0;
};
