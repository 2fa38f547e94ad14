// What a window owes in painting, as the window station keeps it for each window: its update
// region (client coordinates), and whether a WM_ERASEBKGND, a WM_NCPAINT or an internal WM_PAINT
// is pending. The station changes it for InvalidateRect, ValidateRect, RedrawWindow, showing,
// sizing and moving (window_station_paint.cpp); BeginPaint takes it.
#pragma once

#include "../gdi32/rect_region.h"
#include "user32_types.h"

namespace platform::win32::user32 {

class UpdateRegion {
 public:
  using RectRegion = gdi32::RectRegion;

  // Adds `area` (already within the client area) to the update region; an empty area adds
  // nothing and asks for no erasing.
  void Invalidate(const RectRegion& area, bool erase);
  // Takes `area` out of the update region; once nothing is left, no erasing is owed either.
  void Validate(const RectRegion& area);
  void ValidateAll();
  void OweFrame(bool owed) { frame_ = owed; }
  void OweErase(bool owed) { erase_ = owed && !update_.Empty(); }
  void OweInternalPaint(bool owed) { internal_ = owed; }
  // Everything owed goes (a window that hides).
  void Forget();

  const RectRegion& Region() const { return update_; }
  bool Erase() const { return erase_; }
  bool Frame() const { return frame_; }
  bool InternalPaint() const { return internal_; }
  // A WM_PAINT is owed: a non-empty update region, an internal paint, or a frame to paint (the
  // WM_NCPAINT comes from BeginPaint).
  bool NeedsPaint() const { return !update_.Empty() || internal_ || frame_; }

 private:
  RectRegion update_;
  bool erase_ = false;
  bool frame_ = false;
  bool internal_ = false;
};

}  // namespace platform::win32::user32
