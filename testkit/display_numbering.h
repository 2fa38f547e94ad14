// A stand-in for the display service of a computer, for tests until that service exists: each bus
// driver display that arrives (GUID_DEVINTERFACE_TDBUS_DISPLAY) is opened and associated with the
// lowest display number below 10 that no other display holds, as the service does
// (IOCTL_P2USBDDI_ASSOCIATE_DISP with {number, 0, 1, 0}); a display that leaves frees its number.
#pragma once

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/windows_types.h"

namespace tdlink::testing {

class DisplayNumbering {
 public:
  // Starts watching on a thread of its own; displays already there are numbered too.
  DisplayNumbering();
  // Ends the watch and closes the displays' handles (their associations stay).
  ~DisplayNumbering();
  DisplayNumbering(const DisplayNumbering&) = delete;
  DisplayNumbering& operator=(const DisplayNumbering&) = delete;

  bool Watching() const { return queue_ != 0; }
  // The numbers handed out so far, in order.
  std::vector<ULONG> Handed();

 private:
  struct Numbered {
    std::u16string name;
    HANDLE file;
    ULONG number;
  };
  void Run();
  void Arrived(const std::u16string& name);
  void Removed(const std::u16string& name);
  ULONG LowestFreeNumber() const;

  ULONG queue_ = 0;
  std::mutex lock_;
  std::vector<Numbered> held_;
  std::vector<ULONG> handed_;
  std::thread watcher_;
};

}  // namespace tdlink::testing
