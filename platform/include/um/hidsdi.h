// hid.dll: the HidD_ functions on a HID collection's handle, and the parser's HidP_ functions.
#pragma once

#include "../shared/hidpi.h"
#include "../../win32/hid/hid_device_calls.h"
