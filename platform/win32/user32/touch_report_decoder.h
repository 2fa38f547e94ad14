// The system's reading of a HID touch screen's input reports (a Digitizer / Touch Screen
// collection), from its preparsed data: each finger is a link collection holding a Tip Switch and
// X and Y (Generic Desktop) values, with a Contact Identifier when the device tracks several
// contacts; a Contact Count at the collection's root tells how many contacts the frame has.
// A device whose reports hold fewer fingers than a frame's count sends the frame in several
// reports (hybrid mode): the first carries the count, the next ones a count of 0, and the frame is
// whole when the count's contacts have come. A device without a Contact Count sends one frame per
// report with every finger whose tip or in-range state is set; a device without Contact
// Identifier has one contact, id 1.
#pragma once

#include <vector>

#include "../../classdrv/hidparse/hidpi_api.h"

namespace platform::win32::user32 {

struct TouchContact {
  ULONG id = 0;
  bool tip = false;
  LONG x = 0, y = 0;  // as the device reports them, in its logical ranges
};

// The logical range of the device's X and Y.
struct TouchRanges {
  LONG xMin = 0, xMax = 0, yMin = 0, yMax = 0;
};

class TouchReportDecoder {
 public:
  // False when the collection is no touch screen or has no finger with a tip and X and Y.
  bool Learn(PHIDP_PREPARSED_DATA preparsed);
  // Takes one input report; true with `frame` when a frame is whole.
  bool Decode(const UCHAR* report, ULONG length, std::vector<TouchContact>* frame);
  TouchRanges Ranges() const { return ranges_; }
  // The contacts a frame can have: the Contact Count's logical maximum, else the fingers.
  ULONG MaxContacts() const { return maxContacts_; }

 private:
  struct Finger {
    USHORT link;
    bool hasId, hasInRange;
  };
  bool ReadFinger(const Finger& f, PCHAR report, ULONG length, TouchContact* contact) const;

  PHIDP_PREPARSED_DATA preparsed_ = nullptr;
  USHORT inputLength_ = 0;
  std::vector<Finger> fingers_;
  bool hasCount_ = false;
  ULONG maxContacts_ = 0;
  TouchRanges ranges_;
  std::vector<TouchContact> pending_;
  ULONG expected_ = 0;
};

}  // namespace platform::win32::user32
