// The HID parser's client functions (HidP_) over a collection's preparsed data.
#pragma once

#include "../../classdrv/hidparse/hidpi_api.h"
