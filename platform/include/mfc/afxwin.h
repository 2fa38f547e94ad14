// The class library for windowed programs: the core and the geometry types so far.
#pragma once

#include "afx.h"
#include "atltypes.h"
