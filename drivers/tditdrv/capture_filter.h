// The capture filters: one unnamed filter device above every keyboard and mouse class device
// (found by the attach thread every 5 s while a filter mask is enabled). Records the class
// devices return are routed by the input mode of their class: passed up, discarded (zeroed), or
// sent to the peer and discarded when the send succeeded. Mouse records feed the button tracker
// and the edge detector first. The own virtual HID device's input is never captured. The same
// filters set the LEDs of the physical keyboards.
#pragma once

#include <wdm.h>

// Device sources.
constexpr ULONG TDIT_SOURCE_UNKNOWN = 0;
constexpr ULONG TDIT_SOURCE_VIRTUAL_HID = 1;
constexpr ULONG TDIT_SOURCE_IN_PLACE = 2;  // ACPI devices and devices without an ID
constexpr ULONG TDIT_SOURCE_OTHER = 4;

VOID TditStartAttachThread();
// Stops the attach thread and tears down every filter device.
VOID TditStopCapture();
VOID TditUpdateKeyboardLeds(USHORT leds);
BOOLEAN TditIsFilterDevice(PDEVICE_OBJECT device);
// Every request of a filter device.
NTSTATUS NTAPI TditFilterDispatch(PDEVICE_OBJECT device, PIRP irp);
