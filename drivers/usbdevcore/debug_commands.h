// The debug command interface (UDevDebug_ThisIsATest) and the debug entry points that do nothing.
// The exports are declared in usbdevcore.h.
#pragma once

#include "library_extension.h"
