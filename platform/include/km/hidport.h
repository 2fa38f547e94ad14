// What a HID minidriver includes: registration with the HID class driver, the device extension
// it shares, and the internal requests it serves.
#pragma once

#include "../../classdrv/hidclass/hidport_api.h"
