// The configuration manager.
#pragma once

#include "../../win32/cfgmgr32/config_manager.h"
