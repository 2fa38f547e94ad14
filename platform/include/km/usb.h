// USB descriptors, URBs and the USBD status codes.
#pragma once

#include "../../hw/usb/usb_descriptors.h"
#include "../../hw/usb/usb_urb.h"
