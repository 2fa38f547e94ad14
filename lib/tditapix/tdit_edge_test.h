// The edge-crossing decision of the monitor: the desktop's rectangles from the monitors and
// which edge facing the peer the cursor rests on.
#pragma once

#include <windows.h>

#include <vector>

namespace tdit {

struct TditMonitorRect {
  RECT rect;  // right and bottom exclusive
  bool primary;
};

// Inclusive rectangles (right and bottom are the last pixel).
struct TditDesktopBounds {
  RECT primary{};
  RECT physical{};
  RECT logical{};
};

// The union of the monitors; without GetPhysicalCursorPos the logical rectangle is scaled by
// the system metrics' screen size over the primary monitor's size (the cursor's coordinates
// under display scaling).
TditDesktopBounds ComputeDesktopBounds(const std::vector<TditMonitorRect>& monitors, bool physicalCursor,
                                       int screenWidth, int screenHeight);

bool IsEmptyRect(const RECT& rect);

// The side (1 left, 2 top, 3 right, 4 bottom) the cursor rests on when it is the peer's side,
// else 0. Left and right are decided before top and bottom.
int EdgeStateAt(POINT cursor, const RECT& bounds, int peerSide);

}  // namespace tdit
