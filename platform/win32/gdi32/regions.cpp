#include "regions.h"

#include <algorithm>

#include "../../base/winerror.h"
#include "../kernel32/last_error.h"
#include "gdi_objects.h"

namespace platform::win32::gdi32 {
namespace {

std::shared_ptr<RegionObject> Find(HRGN region) { return Table().Find<RegionObject>(region, OBJ_REGION); }

// The rectangle with its corners in order, as CreateRectRgn takes them.
RECT Ordered(INT left, INT top, INT right, INT bottom) {
  return RECT{std::min(left, right), std::min(top, bottom), std::max(left, right), std::max(top, bottom)};
}

bool ModeOf(INT mode, RectRegion::Operation* operation) {
  switch (mode) {
    case RGN_AND: *operation = RectRegion::Operation::And; return true;
    case RGN_OR: *operation = RectRegion::Operation::Or; return true;
    case RGN_XOR: *operation = RectRegion::Operation::Xor; return true;
    case RGN_DIFF: *operation = RectRegion::Operation::Diff; return true;
    default: return false;
  }
}

}  // namespace

bool RegionOf(HRGN region, RectRegion* out) {
  std::shared_ptr<RegionObject> object = Find(region);
  if (object == nullptr) return false;
  std::lock_guard<std::mutex> guard(Table().ContentLock());
  *out = object->region;
  return true;
}

bool SetRegion(HRGN region, const RectRegion& value) {
  std::shared_ptr<RegionObject> object = Find(region);
  if (object == nullptr) return false;
  std::lock_guard<std::mutex> guard(Table().ContentLock());
  object->region = value;
  return true;
}

HRGN NewRegion(const RectRegion& value) {
  auto object = std::make_shared<RegionObject>();
  object->region = value;
  return static_cast<HRGN>(Table().Add(OBJ_REGION, std::move(object)));
}

}  // namespace platform::win32::gdi32

namespace gdi32 = platform::win32::gdi32;
using gdi32::RectRegion;

extern "C" {

HRGN WINAPI CreateRectRgn(INT left, INT top, INT right, INT bottom) {
  return gdi32::NewRegion(RectRegion(gdi32::Ordered(left, top, right, bottom)));
}

HRGN WINAPI CreateRectRgnIndirect(const RECT* rect) {
  if (rect == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return CreateRectRgn(rect->left, rect->top, rect->right, rect->bottom);
}

BOOL WINAPI SetRectRgn(HRGN region, INT left, INT top, INT right, INT bottom) {
  return gdi32::SetRegion(region, RectRegion(gdi32::Ordered(left, top, right, bottom))) ? TRUE : FALSE;
}

INT WINAPI CombineRgn(HRGN destination, HRGN a, HRGN b, INT mode) {
  RectRegion first;
  if (gdi32::Find(destination) == nullptr || !gdi32::RegionOf(a, &first)) return ERROR;
  if (mode == RGN_COPY) return gdi32::SetRegion(destination, first) ? first.Kind() : ERROR;
  RectRegion::Operation operation{};
  RectRegion second;
  if (!gdi32::ModeOf(mode, &operation) || !gdi32::RegionOf(b, &second)) return ERROR;
  RectRegion result = RectRegion::Combine(first, second, operation);
  return gdi32::SetRegion(destination, result) ? result.Kind() : ERROR;
}

INT WINAPI OffsetRgn(HRGN region, INT dx, INT dy) {
  RectRegion value;
  if (!gdi32::RegionOf(region, &value)) return ERROR;
  value.Offset(dx, dy);
  gdi32::SetRegion(region, value);
  return value.Kind();
}

INT WINAPI GetRgnBox(HRGN region, LPRECT box) {
  RectRegion value;
  if (box == nullptr || !gdi32::RegionOf(region, &value)) return ERROR;
  *box = value.Bounds();
  return value.Kind();
}

BOOL WINAPI PtInRegion(HRGN region, INT x, INT y) {
  RectRegion value;
  return gdi32::RegionOf(region, &value) && value.Contains(x, y) ? TRUE : FALSE;
}

BOOL WINAPI RectInRegion(HRGN region, const RECT* rect) {
  RectRegion value;
  if (rect == nullptr || !gdi32::RegionOf(region, &value)) return FALSE;
  RECT ordered = gdi32::Ordered(rect->left, rect->top, rect->right, rect->bottom);
  return value.Touches(ordered) ? TRUE : FALSE;
}

BOOL WINAPI EqualRgn(HRGN a, HRGN b) {
  RectRegion first;
  RectRegion second;
  if (!gdi32::RegionOf(a, &first) || !gdi32::RegionOf(b, &second)) return ERROR;
  return first == second ? TRUE : FALSE;
}
}
