// The bridge's level-triggered interrupt line, brought to the level its registers give after each
// change. Raise and Lower are called without the chip's lock (the HAL runs the ISR inside Raise,
// and the ISR reads registers) and by one thread at a time: a change made from inside our own
// Raise or Lower is taken along by the loop that called it; a change on another thread waits for
// that signalling to end and then signals itself, so that the line has the level of an access
// once the access returns (an ISR that lowered it does not find it still asserted and run again
// and again until the other thread gets to it).
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "../../hal/pci_device_model.h"

namespace platform::hw {

class InterruptLineSignal {
 public:
  struct Sample {
    bool level;
    hal::InterruptLine* line;  // null before the chip is attached
  };

  // Under the chip's lock: no signalling is under way and the line shows `level` already.
  bool Shows(bool level) const;
  // Under the chip's lock: the line is still asserted as the interrupt controller sees it: raised,
  // or its lowering not yet delivered.
  bool HeldAsserted() const;
  // Without the chip's lock: brings the line to the level `sample` gives (it takes the chip's lock
  // itself), again and again while accesses change it during the signalling.
  void Signal(const std::function<Sample()>& sample);

 private:
  bool BeginSignalling();
  bool TakeChange(const Sample& now);
  bool EndUnlessDirty();

  mutable std::mutex mutex_;
  bool signalling_ = false, dirty_ = false, level_ = false, lowering_ = false;
  std::thread::id signaller_;        // the thread that set signalling_
  std::condition_variable idle_;     // signalling_ cleared
};

}  // namespace platform::hw
