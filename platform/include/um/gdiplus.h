// GDI+: the flat API and the C++ classes over it.
#pragma once

#include "../../win32/gdiplus/gdiplus_flat.h"
#include "../../win32/gdiplus/gdiplus_classes.h"
