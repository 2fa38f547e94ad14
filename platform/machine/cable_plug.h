// The cable at this computer's end pulled out and plugged back in, as a person does at a running
// computer: the device model at the device end of the cable (the bridge's port) offers it while it
// runs. Pulled out, the host computer sees the device leave and the bridge loses VBUS; plugged
// back, the bridge has VBUS again and the host enumerates it anew.
#pragma once

namespace platform::machine {

class CablePlug {
 public:
  virtual void PullOut() = 0;
  virtual void PlugBack() = 0;

 protected:
  ~CablePlug() = default;
};

// `plug` from now on, or none (nullptr); withdrawing waits for a pull or plug under way.
void OfferCablePlug(CablePlug* plug);

// False when no model of this computer offers its cable.
bool PullOutTheCable();
bool PlugTheCableBack();

}  // namespace platform::machine
