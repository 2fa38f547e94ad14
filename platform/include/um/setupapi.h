// Device information sets and device interfaces.
#pragma once

#include "../../win32/setupapi/device_info_set.h"
