// The USB internal I/O controls (IOCTL_INTERNAL_USB_*).
#pragma once

#include "../../hw/usb/usb_urb.h"
