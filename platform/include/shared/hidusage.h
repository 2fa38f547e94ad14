// HID usage pages and usages.
#pragma once

#include "../../classdrv/hidparse/hidusage_api.h"
