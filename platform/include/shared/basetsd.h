// The Windows integer, pointer-sized and character types.
#pragma once

#include "../../base/windows_types.h"
