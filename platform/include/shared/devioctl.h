// CTL_CODE and the device types, transfer methods and access rights of I/O-control codes.
#pragma once

#include "../../base/device_io_control.h"
