// Terminal-services session notifications.
#pragma once

#include "../../win32/wtsapi32/session_registration.h"
