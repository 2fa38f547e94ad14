// Win32 error codes and HRESULTs.
#pragma once

#include "../../base/winerror.h"
