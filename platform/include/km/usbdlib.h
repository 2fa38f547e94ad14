// USBD helpers: building URBs, selecting configurations, walking descriptors.
#pragma once

#include "usb.h"
#include "../../hw/usb/usbd_configuration.h"
#include "../../hw/usb/usb_descriptor_walker.h"
