// The power policy that keeps a computer awake while it shows the peer's desktop: the monitor
// stays on and the screen saver off and, from Vista class on, the link's own power scheme with
// every idle time-out at "never" is active; Restore puts back what Apply found.
#pragma once

#include <windows.h>
#include <unknwn.h>

#include "tdap_api.h"

TDAP_DEFINE_IID(IID_ITandorPowerPolicy, 0x19);

// {70777200-0305-7665-6C6B-61726F6E646F}
DEFINE_GUID(TDAP_LINK_POWER_SCHEME, 0x70777200, 0x0305, 0x7665, 0x6C, 0x6B, 0x61, 0x72, 0x6F, 0x6E, 0x64, 0x6F);

struct ITandorPowerPolicy : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Apply() = 0;
  virtual void STDMETHODCALLTYPE Restore() = 0;
};

namespace tdap {

// From Vista class (8) on the module looks up powrprof's scheme functions; a missing library or
// function leaves the Vista policy unavailable. Stop deletes the link scheme unless it is active.
void PowerModuleStart(BYTE osClass);
void PowerModuleStop();

}  // namespace tdap

HRESULT CreateTandorXpPowerPolicy(ITandorPowerPolicy** out);
// E_NOINTERFACE when the power module has not all of powrprof's scheme functions.
HRESULT CreateTandorVistaPowerPolicy(ITandorPowerPolicy** out);
