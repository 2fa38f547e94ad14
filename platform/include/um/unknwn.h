// IUnknown.
#pragma once

#include "../../base/unknwn.h"
