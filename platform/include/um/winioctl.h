// CTL_CODE and the I/O-control code fields, for DeviceIoControl callers.
#pragma once

#include "../../base/device_io_control.h"
