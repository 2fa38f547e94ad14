#include "update_region.h"

namespace platform::win32::user32 {

void UpdateRegion::Invalidate(const RectRegion& area, bool erase) {
  if (area.Empty()) return;
  update_.Unite(area);
  if (erase) erase_ = true;
}

void UpdateRegion::Validate(const RectRegion& area) {
  update_.Subtract(area);
  if (update_.Empty()) erase_ = false;
}

void UpdateRegion::ValidateAll() {
  update_ = RectRegion();
  erase_ = false;
}

void UpdateRegion::Forget() { *this = UpdateRegion(); }

}  // namespace platform::win32::user32
