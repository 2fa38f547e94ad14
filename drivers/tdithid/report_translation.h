// Input entries of the link (keys, mouse records, touch frames) turned into the virtual device's
// input reports, and the release reports that let go of everything held before new input flows.
// The state is the device's; only the delivery path touches it.
#pragma once

#include <ntddmou.h>
#include <wdm.h>

#include "report_descriptor.h"
#include "tdit_client_interface.h"

constexpr ULONG TDIT_TOUCH_TABLE = 32;
constexpr ULONG TDIT_CONTACT_IDS = 11;

struct TDIT_TOUCH_BINDING {
  UCHAR InputReportId;  // 0: unbound
  UCHAR DeviceNumber;
};

struct TDIT_HID_INPUT_STATE {
  TDIT_TOUCH_BINDING TouchTable[TDIT_TOUCH_TABLE];
  UCHAR ContactStates[TDIT_TOUCH_TABLE][TDIT_CONTACT_IDS];
  UCHAR Modifiers;
  UCHAR Buttons;
  UCHAR SystemBits;
  ULONG ConsumerBits;
  BOOLEAN KeyboardChanged, SystemChanged, ConsumerChanged, MouseChanged;
  UCHAR E0Prefix;  // the make code remembered after E0, 0 for none
  UCHAR E1Prefix;  // the make code remembered after E1, 0 for none
  // Motion of the mouse record being delivered that did not fit its reports yet.
  BOOLEAN MotionPending;
  LONG PendingX, PendingY;
  UCHAR PendingRecord[sizeof(MOUSE_INPUT_DATA)];
};

// What one delivery put into its request.
struct TDIT_DELIVERY_RESULT {
  ULONG Length;        // bytes of the report; 0: no report (the zero-filled completion)
  BOOLEAN EntryTaken;  // FALSE: the entry must go to the next read
};

// One read's worth for `entry` (null for a locally queued read): the next release report while
// `*releaseCounter` is above 0, else the entry's report. `report` holds TDIT_TOUCH_REPORT bytes,
// zeroed by the caller.
TDIT_DELIVERY_RESULT TditComposeDelivery(TDIT_HID_INPUT_STATE* state, LONG* releaseCounter, ULONG enableFunctions,
                                         const TDIT_ENTRY* entry, PUCHAR report);

// Forgets the prefix memories of the keyboard translation. Motion left of a record is kept: the
// same record comes again until its last report carried it, and another record starts afresh.
VOID TditForgetKeyPrefixes(TDIT_HID_INPUT_STATE* state);
