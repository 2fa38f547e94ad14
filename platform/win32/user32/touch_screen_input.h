// The system's touch client: the raw input thread reads every HID collection that is a touch
// screen (Digitizer / Touch Screen) and hands its reports here. Each whole frame of contacts
// (touch_report_decoder.h) is scaled from the device's logical ranges onto the screen area the
// digitizer is mapped to (the whole screen unless mapped), recorded, and its first contact drives
// the pointer as a mouse would: the tip touching presses the left button where it lands, moving
// moves, lifting releases.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "../../base/windows_types.h"
#include "touch_report_decoder.h"
#include "user32_types.h"

namespace platform::win32::user32 {

// Where one contact of a frame landed on the screen.
struct TouchLanding {
  std::u16string device;  // the collection's interface link
  ULONG contactId;
  bool tip;
  POINT point;
};
// Every landing since the computer started, oldest first.
std::vector<TouchLanding> TouchLandings();
void ClearTouchLandings();

// The screen area a digitizer's contacts are scaled into; an empty rectangle maps it to the whole
// screen again. `device` is the collection's interface link (case does not matter).
void SetDigitizerMapping(const std::u16string& device, const RECT& area);

// The touch screens being read now.
size_t OpenTouchScreens();

// What programs see of a touch screen being read (as pointer devices).
struct TouchScreenInfo {
  ULONG handle;          // its pointer-device handle value, never 0
  std::u16string link;   // the collection's interface link
  RECT logical;          // its X and Y logical ranges (right and bottom the maxima)
  RECT area;             // where its contacts land
  ULONG maxContacts;
  std::u16string product;
};
std::vector<TouchScreenInfo> TouchScreens();
// Maps the touch screen of `handle` to `area` (empty: the whole screen); false for no such device.
bool MapTouchScreen(ULONG handle, const RECT& area);

// One touch screen's reports, as its reader gets them.
class TouchScreenInput {
 public:
  TouchScreenInput() = default;
  ~TouchScreenInput();
  TouchScreenInput(const TouchScreenInput&) = delete;
  TouchScreenInput& operator=(const TouchScreenInput&) = delete;

  // Reads the collection's preparsed data over its open handle; false for a collection that is no
  // touch screen.
  bool Open(HANDLE file, const std::u16string& link);
  ULONG ReportLength() const { return reportLength_; }
  void Take(const UCHAR* reports, ULONG bytes);

 private:
  void Land(const std::vector<TouchContact>& frame);

  std::u16string link_;
  ULONG handle_ = 0;
  std::vector<UCHAR> preparsed_;
  TouchReportDecoder decoder_;
  ULONG reportLength_ = 0;
  bool pressed_ = false;
  ULONG primaryId_ = 0;
};

}  // namespace platform::win32::user32
