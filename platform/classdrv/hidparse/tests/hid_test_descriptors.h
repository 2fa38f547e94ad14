// Report descriptors of the shapes real devices have, for the parser's and the class driver's
// tests: a boot keyboard, a wheel mouse, a two-contact touch screen with a contact count (report
// 1) and its Contact Count Maximum feature (report 2), and a vendor collection of feature reports
// with IDs 0x30 (260 data bytes), 0x31 (12) and 0x32 (4).
#pragma once

#include <vector>

#include "platform/base/windows_types.h"

namespace hid_test {

const std::vector<UCHAR>& BootKeyboard();
const std::vector<UCHAR>& WheelMouse();
const std::vector<UCHAR>& TwoContactTouchScreen();
const std::vector<UCHAR>& VendorFeatures();
// A multi-touch screen in hybrid mode: one finger per report (ID 1: Tip Switch, In Range, Contact
// Identifier, X, Y as above) and a Contact Count; a frame of n contacts takes n reports.
const std::vector<UCHAR>& HybridTouchScreen();
// A single-touch screen: Tip Switch and In Range bits and 12-bit X and Y (logical 0-4095) in one
// finger collection, no Contact Identifier, no Contact Count, no report IDs.
const std::vector<UCHAR>& SingleTouchScreen();

// A device of two top-level collections: the keyboard with report ID 1 in front of the touch
// screen (reports 2 and 3), as a composite device has them.
const std::vector<UCHAR>& KeyboardAndTouchScreen();

// A five-button wheel mouse with report ID 2: {2, buttons 1-5 in bits 0-4, X, Y, wheel}, the three
// values signed 8-bit relative (logical -127..127).
const std::vector<UCHAR>& FiveButtonMouse();
// An absolute pointer (a tablet's pen as a mouse): buttons 1-2 and 16-bit absolute X and Y,
// logical 0-1000, no report ID: {buttons, X low, X high, Y low, Y high}.
const std::vector<UCHAR>& AbsolutePointer();

}  // namespace hid_test
