// The service control manager's functions (advapi32).
#pragma once

#include "../../win32/advapi32/service_manager.h"
