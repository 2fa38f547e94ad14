// DEFINE_GUID defines an inline constant in every case, so this only brings guiddef.h.
#pragma once

#include "guiddef.h"
