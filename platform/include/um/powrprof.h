// The power scheme functions.
#pragma once

#include "../../win32/powrprof/power_schemes.h"
