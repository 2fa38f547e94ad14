// The generic WDM support library a function driver hands its Plug and Play and power requests to.
#pragma once

#include "../../classdrv/wdmgeneric/wdmgeneric.h"
