// CPoint, CSize and CRect.
#pragma once

#include "windows.h"
#include "../../mfc/geometry.h"
