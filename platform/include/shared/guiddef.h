// GUID, DEFINE_GUID and comparisons.
#pragma once

#include "../../base/guid.h"
