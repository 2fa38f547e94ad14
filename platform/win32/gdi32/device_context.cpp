#include "device_context.h"

#include <algorithm>
#include <atomic>
#include <utility>

#include "../../base/winerror.h"
#include "../kernel32/last_error.h"
#include "regions.h"
#include "stock_objects.h"

namespace platform::win32::gdi32 {
namespace {

GdiObjectTable& Table() { return GdiObjectTable::OfProcess(); }

std::shared_ptr<DeviceContext> Find(HDC dc) { return Table().Find<DeviceContext>(dc, OBJ_DC); }

std::vector<FillRecord>& Fills() {
  static std::vector<FillRecord>* fills = new std::vector<FillRecord>;
  return *fills;
}

RECT Ordered(INT left, INT top, INT right, INT bottom) {
  return RECT{std::min(left, right), std::min(top, bottom), std::max(left, right), std::max(top, bottom)};
}

RECT ToDevice(const DeviceContext& dc, RECT r) {
  LONG dx = dc.state.viewportOrigin.x;
  LONG dy = dc.state.viewportOrigin.y;
  return RECT{r.left + dx, r.top + dy, r.right + dx, r.bottom + dy};
}

// The clip region a clip-rectangle call starts from: the DC's own, or everything it may draw on.
RectRegion CurrentClip(const DeviceContext& dc) { return dc.state.clip ? *dc.state.clip : dc.visible; }

INT KindAfterClipChange(const DeviceContext& dc) { return dc.Drawable().Kind(); }

}  // namespace

RectRegion DeviceContext::Drawable() const {
  if (!state.clip) return visible;
  return RectRegion::Combine(visible, *state.clip, RectRegion::Operation::And);
}

namespace {
std::atomic<WindowSurfaceProvider> windowSurfaceProvider{nullptr};
}  // namespace

void SetWindowSurfaceProvider(WindowSurfaceProvider provider) { windowSurfaceProvider.store(provider); }

bool SurfaceOfDC(const DeviceContext& dc, SurfaceView* view) {
  WindowSurfaceProvider provider = windowSurfaceProvider.load();
  return provider != nullptr && provider(dc.window, dc.origin, view) && !view->surface.Empty();
}

HDC NewWindowDC(HWND window, DcOrigin origin, const RectRegion& visible) {
  auto dc = std::make_shared<DeviceContext>();
  dc->window = window;
  dc->origin = origin;
  dc->visible = visible;
  dc->state.brush = GetStockObject(WHITE_BRUSH);
  dc->state.pen = GetStockObject(BLACK_PEN);
  dc->state.font = GetStockObject(SYSTEM_FONT);
  return static_cast<HDC>(Table().Add(OBJ_DC, std::move(dc)));
}

bool DeleteWindowDC(HDC dc) {
  if (Find(dc) == nullptr) return false;
  return Table().Remove(dc) == GdiObjectTable::Removal::Removed;
}

bool WindowOfDC(HDC dc, HWND* window, DcOrigin* origin) {
  std::shared_ptr<DeviceContext> object = Find(dc);
  if (object == nullptr) return false;
  *window = object->window;
  *origin = object->origin;
  return true;
}

bool RecordFill(HDC dc, const RECT& rect, HBRUSH brush) {
  std::shared_ptr<DeviceContext> object = Find(dc);
  if (object == nullptr) return false;
  std::lock_guard<std::mutex> guard(Table().ContentLock());
  RectRegion painted = RectRegion::Combine(RectRegion(ToDevice(*object, Ordered(rect.left, rect.top, rect.right, rect.bottom))),
                                           object->Drawable(), RectRegion::Operation::And);
  Fills().push_back(FillRecord{object->window, object->origin, painted.Bounds(), brush});
  return true;
}

std::vector<FillRecord> TakeRecordedFills() {
  std::lock_guard<std::mutex> guard(Table().ContentLock());
  std::vector<FillRecord> taken;
  taken.swap(Fills());
  return taken;
}

}  // namespace platform::win32::gdi32

namespace gdi32 = platform::win32::gdi32;
using gdi32::DeviceContext;
using gdi32::RectRegion;

namespace {

template <class Result, class Work>
Result WithDC(HDC dc, Result failure, Work work) {
  return gdi32::WithDeviceContext(dc, failure, work);
}

INT ChangeClip(HDC dc, const RECT& logical, RectRegion::Operation operation) {
  return WithDC(dc, ERROR, [&](DeviceContext& object) {
    RectRegion area(gdi32::ToDevice(object, logical));
    object.state.clip = RectRegion::Combine(gdi32::CurrentClip(object), area, operation);
    return gdi32::KindAfterClipChange(object);
  });
}

}  // namespace

extern "C" {

INT GetClipBox(HDC dc, LPRECT box) {
  if (box == nullptr) return ERROR;
  return WithDC(dc, ERROR, [box](DeviceContext& object) {
    RectRegion drawable = object.Drawable();
    *box = drawable.Bounds();
    if (!drawable.Empty()) {
      box->left -= object.state.viewportOrigin.x;
      box->right -= object.state.viewportOrigin.x;
      box->top -= object.state.viewportOrigin.y;
      box->bottom -= object.state.viewportOrigin.y;
    }
    return drawable.Kind();
  });
}

INT SelectClipRgn(HDC dc, HRGN region) {
  RectRegion value;
  if (region != nullptr && !gdi32::RegionOf(region, &value)) return ERROR;
  return WithDC(dc, ERROR, [&](DeviceContext& object) {
    if (region == nullptr) object.state.clip.reset();
    else object.state.clip = value;
    return gdi32::KindAfterClipChange(object);
  });
}

INT GetClipRgn(HDC dc, HRGN region) {
  std::optional<RectRegion> clip;
  if (WithDC(dc, false, [&](DeviceContext& object) {
        clip = object.state.clip;
        return true;
      }) == false) {
    return -1;
  }
  if (!clip) return 0;
  return gdi32::SetRegion(region, *clip) ? 1 : -1;
}

INT IntersectClipRect(HDC dc, INT left, INT top, INT right, INT bottom) {
  return ChangeClip(dc, gdi32::Ordered(left, top, right, bottom), RectRegion::Operation::And);
}

INT ExcludeClipRect(HDC dc, INT left, INT top, INT right, INT bottom) {
  return ChangeClip(dc, gdi32::Ordered(left, top, right, bottom), RectRegion::Operation::Diff);
}

INT SaveDC(HDC dc) {
  return WithDC(dc, 0, [](DeviceContext& object) {
    object.saved.push_back(object.state);
    return static_cast<INT>(object.saved.size());
  });
}

BOOL RestoreDC(HDC dc, INT saved) {
  return WithDC(dc, FALSE, [saved](DeviceContext& object) {
    INT depth = static_cast<INT>(object.saved.size());
    INT target = saved > 0 ? saved : depth + saved + 1;
    if (saved == 0 || target < 1 || target > depth) return FALSE;
    object.state = object.saved[static_cast<size_t>(target - 1)];
    object.saved.resize(static_cast<size_t>(target - 1));
    return TRUE;
  });
}

COLORREF SetTextColor(HDC dc, COLORREF color) {
  return WithDC(dc, CLR_INVALID, [color](DeviceContext& object) { return std::exchange(object.state.textColor, color); });
}

COLORREF GetTextColor(HDC dc) {
  return WithDC(dc, CLR_INVALID, [](DeviceContext& object) { return object.state.textColor; });
}

COLORREF SetBkColor(HDC dc, COLORREF color) {
  return WithDC(dc, CLR_INVALID,
                [color](DeviceContext& object) { return std::exchange(object.state.backgroundColor, color); });
}

COLORREF GetBkColor(HDC dc) {
  return WithDC(dc, CLR_INVALID, [](DeviceContext& object) { return object.state.backgroundColor; });
}

BOOL SetViewportOrgEx(HDC dc, INT x, INT y, LPPOINT previous) {
  return WithDC(dc, FALSE, [&](DeviceContext& object) {
    if (previous != nullptr) *previous = object.state.viewportOrigin;
    object.state.viewportOrigin = POINT{x, y};
    return TRUE;
  });
}

BOOL GetViewportOrgEx(HDC dc, LPPOINT origin) {
  if (origin == nullptr) return FALSE;
  return WithDC(dc, FALSE, [origin](DeviceContext& object) {
    *origin = object.state.viewportOrigin;
    return TRUE;
  });
}

BOOL OffsetViewportOrgEx(HDC dc, INT dx, INT dy, LPPOINT previous) {
  return WithDC(dc, FALSE, [&](DeviceContext& object) {
    if (previous != nullptr) *previous = object.state.viewportOrigin;
    object.state.viewportOrigin.x += dx;
    object.state.viewportOrigin.y += dy;
    return TRUE;
  });
}

HGDIOBJ SelectObject(HDC dc, HGDIOBJ object) {
  DWORD kind = gdi32::Table().KindOf(object);
  if (kind == OBJ_REGION) {
    INT result = SelectClipRgn(dc, static_cast<HRGN>(object));
    return reinterpret_cast<HGDIOBJ>(static_cast<ULONG_PTR>(result));
  }
  if (kind != OBJ_BRUSH && kind != OBJ_PEN && kind != OBJ_FONT) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return WithDC(dc, HGDIOBJ{nullptr}, [&](DeviceContext& context) {
    HGDIOBJ& slot = kind == OBJ_BRUSH ? context.state.brush : kind == OBJ_PEN ? context.state.pen : context.state.font;
    return std::exchange(slot, object);
  });
}
}
