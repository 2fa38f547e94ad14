// The vendor collection's feature reports (the link path, the input modes, the LED flags, the
// touch binding and the number of touch collections) and the touch collections' Contact Count
// Maximum features.
#pragma once

#include "virtual_hid_device.h"

constexpr UCHAR TDIT_FEATURE_LINK_PATH = 0x30;
constexpr UCHAR TDIT_FEATURE_INPUT_MODES = 0x31;
constexpr UCHAR TDIT_FEATURE_KEYBOARD_INDICATORS = 0x32;
constexpr UCHAR TDIT_FEATURE_TOUCH_SETTING = 0x33;
constexpr UCHAR TDIT_FEATURE_STATE = 0x34;

// IOCTL_HID_GET_FEATURE / IOCTL_HID_SET_FEATURE on the transfer packet; `*information` the bytes
// of a get.
NTSTATUS TditHidGetFeature(TDIT_HID_DEVICE* device, PHID_XFER_PACKET packet, ULONG_PTR* information);
NTSTATUS TditHidSetFeature(TDIT_HID_DEVICE* device, PHID_XFER_PACKET packet);
