// The HID class driver's interface class and the I/O controls of a HID collection's handle.
#pragma once

#include "../../classdrv/hidclass/hidclass_api.h"
