// The HID parser's description of a whole report descriptor, for kernel callers.
#pragma once

#include "../../classdrv/hidparse/hidpddi_api.h"
