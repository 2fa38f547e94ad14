#include "tdit_edge_test.h"

#include <algorithm>

namespace tdit {
namespace {

LONG Scaled(LONG value, int metric, LONG size) {
  if (metric == size) return value;
  return static_cast<LONG>(static_cast<double>(value) * metric / size);
}

}  // namespace

bool IsEmptyRect(const RECT& rect) { return rect.right <= rect.left || rect.bottom <= rect.top; }

TditDesktopBounds ComputeDesktopBounds(const std::vector<TditMonitorRect>& monitors, bool physicalCursor,
                                       int screenWidth, int screenHeight) {
  TditDesktopBounds bounds;
  RECT all{0, 0, 0, 0};
  for (const TditMonitorRect& monitor : monitors) {
    if (monitor.primary) bounds.primary = monitor.rect;
    all.left = std::min(all.left, monitor.rect.left);
    all.top = std::min(all.top, monitor.rect.top);
    all.right = std::max(all.right, monitor.rect.right);
    all.bottom = std::max(all.bottom, monitor.rect.bottom);
  }
  bounds.physical = all;
  bounds.logical = all;
  const LONG primaryWidth = bounds.primary.right - bounds.primary.left;
  const LONG primaryHeight = bounds.primary.bottom - bounds.primary.top;
  if (!physicalCursor && primaryWidth > 0 && primaryHeight > 0 && screenWidth != 0 && screenHeight != 0) {
    bounds.logical.left = Scaled(all.left, screenWidth, primaryWidth);
    bounds.logical.right = Scaled(all.right, screenWidth, primaryWidth);
    bounds.logical.top = Scaled(all.top, screenHeight, primaryHeight);
    bounds.logical.bottom = Scaled(all.bottom, screenHeight, primaryHeight);
  }
  for (RECT* rect : {&bounds.physical, &bounds.logical}) {
    rect->right -= 1;
    rect->bottom -= 1;
  }
  return bounds;
}

int EdgeStateAt(POINT cursor, const RECT& bounds, int peerSide) {
  if (cursor.x <= bounds.left) return peerSide == 1 ? 1 : 0;
  if (cursor.y <= bounds.top) return peerSide == 2 ? 2 : 0;
  if (cursor.x >= bounds.right) return peerSide == 3 ? 3 : 0;
  if (cursor.y >= bounds.bottom) return peerSide == 4 ? 4 : 0;
  return 0;
}

}  // namespace tdit
