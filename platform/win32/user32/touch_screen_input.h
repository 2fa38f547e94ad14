// The system's touch client: the raw input thread reads every HID collection that is a touch
// screen (Digitizer / Touch Screen) and hands its reports here. Each whole frame of contacts
// (touch_report_decoder.h) is scaled from the device's logical ranges onto the screen area the
// digitizer is mapped to, recorded, and its first contact drives the pointer as a mouse would:
// the tip touching presses the left button where it lands, moving moves, lifting releases.
//
// A digitizer is mapped to a monitor of the display model (NtUserSetDisplayMapping; its contacts
// land wherever that monitor is on the desktop then) or, unmapped, to the primary monitor. On
// Windows 7 (and the Windows 8 builds before 9200) the mappings live under the Digimon key: one
// REG_SZ value per digitizer whose name holds the digitizer's device path ("\?\HID#...", after
// a prefix) and whose data is its monitor's device path ("\?\DISPLAY#..."); they are read when
// a touch screen arrives and again when a program broadcasts WM_WININICHANGE with
// "TabletPCDigitizerMappingChanged" (ReadDigitizerMappings). Names and paths compare without
// regard to case; a value naming no monitor present changes nothing.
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

inline constexpr char16_t kDigitizerMappingKey[] = u"Machine\\SOFTWARE\\Microsoft\\Wisp\\Pen\\Digimon";

// A fixed screen area for a digitizer's contacts; an empty rectangle unmaps it. `device` is the
// collection's interface link (case does not matter).
void SetDigitizerMapping(const std::u16string& device, const RECT& area);
// Maps the digitizer to the monitor of `targetId` (display_model.h).
void MapDigitizerToMonitor(const std::u16string& device, ULONG targetId);
// Takes the registry's mappings of the touch screens being read (nothing on later Windows).
void ReadDigitizerMappings();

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
// Maps the touch screen of `handle` to the monitor of `targetId`; false for no such device.
bool MapTouchScreenToMonitor(ULONG handle, ULONG targetId);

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
  // The collection is no longer read (it went, or the reader stops): programs no longer see it.
  void Close();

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
