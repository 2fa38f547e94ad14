// The virtual device's report descriptor, assembled from the pieces the EnableFunctions bits pick:
// keyboard (input 1, LED output 1), mouse (input 2), system control (input 3), consumer control
// (input 4), the vendor collection of the feature reports and up to four touch screens (input
// 5 + 2k, Contact Count Maximum feature 6 + 2k), in that order.
#pragma once

#include <wdm.h>

constexpr ULONG TDIT_HID_KEYBOARD = 0x1;
constexpr ULONG TDIT_HID_MOUSE = 0x2;
constexpr ULONG TDIT_HID_SYSTEM = 0x4;
constexpr ULONG TDIT_HID_CONSUMER = 0x8;
constexpr ULONG TDIT_HID_TOUCH = 0x10;
constexpr ULONG TDIT_HID_VENDOR = 0x80000000;
constexpr ULONG TDIT_HID_DEFAULT_FUNCTIONS = 0xFFFFFFEF;

// Touch collections the descriptor can hold, and contacts per touch report.
constexpr ULONG TDIT_HID_TOUCH_COLLECTIONS = 4;
constexpr ULONG TDIT_HID_FINGERS = 10;

// Report lengths with the id byte.
constexpr ULONG TDIT_KEYBOARD_REPORT = 9;
constexpr ULONG TDIT_MOUSE_REPORT = 5;
constexpr ULONG TDIT_SYSTEM_REPORT = 2;
constexpr ULONG TDIT_CONSUMER_REPORT = 5;
constexpr ULONG TDIT_TOUCH_REPORT = 52;

// The consumer-control usages in bit order of report 4.
constexpr ULONG TDIT_CONSUMER_USAGES = 24;
extern const USHORT kTditConsumerUsages[TDIT_CONSUMER_USAGES];

// Bytes enough for every piece at once.
constexpr ULONG TDIT_REPORT_DESCRIPTOR_MAX = 4096;

// Touch collections the descriptor holds for these settings: min(MaxTouchDevices, 4) (a setting of 0
// counts as 1), 0 without the touch bit.
ULONG TditTouchCollections(ULONG enableFunctions, ULONG maxTouchDevices);

// Writes the descriptor into `buffer` (TDIT_REPORT_DESCRIPTOR_MAX bytes); its length, 0 when no
// piece is enabled. `largestInput` gets the longest input report of the enabled pieces.
ULONG TditBuildReportDescriptor(ULONG enableFunctions, ULONG maxTouchDevices, PUCHAR buffer, PULONG largestInput);
