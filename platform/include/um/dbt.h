// Device-change broadcasts: DBT_* events and the DEV_BROADCAST_* structures.
#pragma once

#include "../../win32/user32/device_notification_types.h"
