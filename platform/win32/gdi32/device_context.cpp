#include "device_context.h"

#include <algorithm>
#include <atomic>
#include <utility>

#include "../../base/winerror.h"
#include "../kernel32/last_error.h"
#include "bitmap_objects.h"
#include "regions.h"
#include "stock_objects.h"

namespace platform::win32::gdi32 {
namespace {

std::shared_ptr<DeviceContext> Find(HDC dc) { return FindDC(dc); }

std::vector<FillRecord>& Fills() {
  static std::vector<FillRecord>* fills = new std::vector<FillRecord>;
  return *fills;
}

RECT Ordered(INT left, INT top, INT right, INT bottom) {
  return RECT{std::min(left, right), std::min(top, bottom), std::max(left, right), std::max(top, bottom)};
}

RECT ToDevice(const DeviceContext& dc, RECT r) { return LogicalRectToDevice(dc, r); }

void InitialObjects(DcState* state) {
  state->brush = GetStockObject(WHITE_BRUSH);
  state->pen = GetStockObject(BLACK_PEN);
  state->font = GetStockObject(SYSTEM_FONT);
}

RECT BoundsOfBitmap(HGDIOBJ bitmap) {
  std::shared_ptr<BitmapObject> object = FindBitmap(bitmap);
  return object == nullptr ? RECT{} : RECT{0, 0, object->surface.width, object->surface.height};
}

// A memory DC's bitmap (after SelectObject or RestoreDC) becomes what it may draw on.
void TakeBitmap(DeviceContext* dc, HDC handle, HGDIOBJ bitmap) {
  std::shared_ptr<BitmapObject> previous = FindBitmap(dc->state.bitmap);
  if (previous != nullptr && previous->selectedInto == handle) previous->selectedInto = nullptr;
  dc->state.bitmap = bitmap;
  if (bitmap != DefaultMemoryBitmap()) {
    if (std::shared_ptr<BitmapObject> next = FindBitmap(bitmap)) next->selectedInto = handle;
  }
  dc->visible = RectRegion(BoundsOfBitmap(bitmap));
}

bool SelectableBitmap(const DeviceContext& dc, HDC handle, HGDIOBJ bitmap) {
  if (!dc.memory) return false;
  if (bitmap == DefaultMemoryBitmap()) return true;
  std::shared_ptr<BitmapObject> object = FindBitmap(bitmap);
  return object != nullptr && (object->selectedInto == nullptr || object->selectedInto == handle);
}

bool Holds(const DcState& state, HGDIOBJ object) {
  return state.brush == object || state.pen == object || state.font == object || state.bitmap == object;
}

// The clip region a clip-rectangle call starts from: the DC's own, or everything it may draw on.
RectRegion CurrentClip(const DeviceContext& dc) { return dc.state.clip ? *dc.state.clip : dc.visible; }

INT KindAfterClipChange(const DeviceContext& dc) { return dc.Drawable().Kind(); }

}  // namespace

std::shared_ptr<DeviceContext> FindDC(HDC dc) {
  DWORD kind = Table().KindOf(dc);
  if (kind != OBJ_DC && kind != OBJ_MEMDC) return nullptr;
  return Table().Find<DeviceContext>(dc, kind);
}

POINT LogicalToDevice(const DeviceContext& dc, POINT logical) {
  return POINT{logical.x - dc.state.windowOrigin.x + dc.state.viewportOrigin.x,
               logical.y - dc.state.windowOrigin.y + dc.state.viewportOrigin.y};
}

RECT LogicalRectToDevice(const DeviceContext& dc, const RECT& logical) {
  POINT a = LogicalToDevice(dc, POINT{logical.left, logical.top});
  POINT b = LogicalToDevice(dc, POINT{logical.right, logical.bottom});
  return Ordered(a.x, a.y, b.x, b.y);
}

bool IsSelectedInAnyDC(HGDIOBJ object) {
  bool held = false;
  for (DWORD kind : {OBJ_DC, OBJ_MEMDC}) {
    Table().ForEach<DeviceContext>(kind, [&](const DeviceContext& dc) {
      if (Holds(dc.state, object)) held = true;
      for (const DcState& state : dc.saved) held = held || Holds(state, object);
    });
  }
  return held;
}

RectRegion DeviceContext::Drawable() const {
  if (!state.clip) return visible;
  return RectRegion::Combine(visible, *state.clip, RectRegion::Operation::And);
}

namespace {
std::atomic<WindowSurfaceProvider> windowSurfaceProvider{nullptr};
}  // namespace

void SetWindowSurfaceProvider(WindowSurfaceProvider provider) { windowSurfaceProvider.store(provider); }

namespace {
// The screen's rectangle as its surface has it; empty while there is none.
RECT ScreenBounds() {
  WindowSurfaceProvider provider = windowSurfaceProvider.load();
  SurfaceView view;
  if (provider == nullptr || !provider(nullptr, DcOrigin::Screen, &view)) return RECT{};
  return RECT{0, 0, view.surface.width, view.surface.height};
}
}  // namespace

bool SurfaceOfDC(const DeviceContext& dc, SurfaceView* view) {
  if (dc.memory) {
    std::shared_ptr<BitmapObject> bitmap = FindBitmap(dc.state.bitmap);
    if (bitmap == nullptr) return false;
    *view = SurfaceView{bitmap->surface, POINT{0, 0}};
    return !view->surface.Empty();
  }
  WindowSurfaceProvider provider = windowSurfaceProvider.load();
  return provider != nullptr && provider(dc.window, dc.origin, view) && !view->surface.Empty();
}

bool IsMonochromeDC(const DeviceContext& dc) {
  if (!dc.memory) return false;
  std::shared_ptr<BitmapObject> bitmap = FindBitmap(dc.state.bitmap);
  return bitmap != nullptr && bitmap->monochrome;
}

HDC NewWindowDC(HWND window, DcOrigin origin, const RectRegion& visible) {
  auto dc = std::make_shared<DeviceContext>();
  dc->window = window;
  dc->origin = origin;
  dc->visible = visible;
  InitialObjects(&dc->state);
  return static_cast<HDC>(Table().Add(OBJ_DC, std::move(dc)));
}

bool DeleteWindowDC(HDC dc) {
  if (Table().Find<DeviceContext>(dc, OBJ_DC) == nullptr) return false;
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

// Sets (or, with `offset`, moves by) one of the DC's origins; the previous one into `previous`.
BOOL MoveOrigin(HDC dc, POINT gdi32::DcState::*field, POINT value, bool offset, LPPOINT previous) {
  return WithDC(dc, FALSE, [&](DeviceContext& object) {
    POINT& origin = object.state.*field;
    if (previous != nullptr) *previous = origin;
    origin = offset ? POINT{origin.x + value.x, origin.y + value.y} : value;
    return TRUE;
  });
}

BOOL OriginOf(HDC dc, POINT gdi32::DcState::*field, LPPOINT origin) {
  if (origin == nullptr) return FALSE;
  return WithDC(dc, FALSE, [&](DeviceContext& object) {
    *origin = object.state.*field;
    return TRUE;
  });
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

INT WINAPI GetClipBox(HDC dc, LPRECT box) {
  if (box == nullptr) return ERROR;
  return WithDC(dc, ERROR, [box](DeviceContext& object) {
    RectRegion drawable = object.Drawable();
    *box = drawable.Bounds();
    if (!drawable.Empty()) {
      LONG dx = object.state.windowOrigin.x - object.state.viewportOrigin.x;
      LONG dy = object.state.windowOrigin.y - object.state.viewportOrigin.y;
      *box = RECT{box->left + dx, box->top + dy, box->right + dx, box->bottom + dy};
    }
    return drawable.Kind();
  });
}

INT WINAPI SelectClipRgn(HDC dc, HRGN region) {
  RectRegion value;
  if (region != nullptr && !gdi32::RegionOf(region, &value)) return ERROR;
  return WithDC(dc, ERROR, [&](DeviceContext& object) {
    if (region == nullptr) object.state.clip.reset();
    else object.state.clip = value;
    return gdi32::KindAfterClipChange(object);
  });
}

INT WINAPI GetClipRgn(HDC dc, HRGN region) {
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

INT WINAPI IntersectClipRect(HDC dc, INT left, INT top, INT right, INT bottom) {
  return ChangeClip(dc, gdi32::Ordered(left, top, right, bottom), RectRegion::Operation::And);
}

INT WINAPI ExcludeClipRect(HDC dc, INT left, INT top, INT right, INT bottom) {
  return ChangeClip(dc, gdi32::Ordered(left, top, right, bottom), RectRegion::Operation::Diff);
}

INT WINAPI SaveDC(HDC dc) {
  return WithDC(dc, 0, [](DeviceContext& object) {
    object.saved.push_back(object.state);
    return static_cast<INT>(object.saved.size());
  });
}

BOOL WINAPI RestoreDC(HDC dc, INT saved) {
  return WithDC(dc, FALSE, [&](DeviceContext& object) {
    INT depth = static_cast<INT>(object.saved.size());
    INT target = saved > 0 ? saved : depth + saved + 1;
    if (saved == 0 || target < 1 || target > depth) return FALSE;
    HGDIOBJ bitmap = object.state.bitmap;
    object.state = object.saved[static_cast<size_t>(target - 1)];
    object.saved.resize(static_cast<size_t>(target - 1));
    if (object.memory && object.state.bitmap != bitmap) {
      HGDIOBJ restored = object.state.bitmap;
      object.state.bitmap = bitmap;
      // The saved bitmap may have gone into another DC since; then the DC keeps its own.
      if (gdi32::SelectableBitmap(object, dc, restored)) gdi32::TakeBitmap(&object, dc, restored);
    }
    return TRUE;
  });
}

COLORREF WINAPI SetTextColor(HDC dc, COLORREF color) {
  return WithDC(dc, CLR_INVALID, [color](DeviceContext& object) { return std::exchange(object.state.textColor, color); });
}

COLORREF WINAPI GetTextColor(HDC dc) {
  return WithDC(dc, CLR_INVALID, [](DeviceContext& object) { return object.state.textColor; });
}

COLORREF WINAPI SetBkColor(HDC dc, COLORREF color) {
  return WithDC(dc, CLR_INVALID,
                [color](DeviceContext& object) { return std::exchange(object.state.backgroundColor, color); });
}

COLORREF WINAPI GetBkColor(HDC dc) {
  return WithDC(dc, CLR_INVALID, [](DeviceContext& object) { return object.state.backgroundColor; });
}

BOOL WINAPI SetViewportOrgEx(HDC dc, INT x, INT y, LPPOINT previous) {
  return MoveOrigin(dc, &gdi32::DcState::viewportOrigin, POINT{x, y}, false, previous);
}

BOOL WINAPI GetViewportOrgEx(HDC dc, LPPOINT origin) { return OriginOf(dc, &gdi32::DcState::viewportOrigin, origin); }

BOOL WINAPI OffsetViewportOrgEx(HDC dc, INT dx, INT dy, LPPOINT previous) {
  return MoveOrigin(dc, &gdi32::DcState::viewportOrigin, POINT{dx, dy}, true, previous);
}

BOOL WINAPI SetWindowOrgEx(HDC dc, INT x, INT y, LPPOINT previous) {
  return MoveOrigin(dc, &gdi32::DcState::windowOrigin, POINT{x, y}, false, previous);
}

BOOL WINAPI GetWindowOrgEx(HDC dc, LPPOINT origin) { return OriginOf(dc, &gdi32::DcState::windowOrigin, origin); }

BOOL WINAPI OffsetWindowOrgEx(HDC dc, INT dx, INT dy, LPPOINT previous) {
  return MoveOrigin(dc, &gdi32::DcState::windowOrigin, POINT{dx, dy}, true, previous);
}

HGDIOBJ WINAPI SelectObject(HDC dc, HGDIOBJ object) {
  DWORD kind = gdi32::Table().KindOf(object);
  if (kind == OBJ_REGION) {
    INT result = SelectClipRgn(dc, static_cast<HRGN>(object));
    return reinterpret_cast<HGDIOBJ>(static_cast<ULONG_PTR>(result));
  }
  if (kind == OBJ_BITMAP) {
    return WithDC(dc, HGDIOBJ{nullptr}, [&](DeviceContext& context) -> HGDIOBJ {
      if (!gdi32::SelectableBitmap(context, dc, object)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
      }
      HGDIOBJ previous = context.state.bitmap;
      gdi32::TakeBitmap(&context, dc, object);
      return previous;
    });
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

HGDIOBJ WINAPI GetCurrentObject(HDC dc, UINT kind) {
  return WithDC(dc, HGDIOBJ{nullptr}, [kind](DeviceContext& object) -> HGDIOBJ {
    switch (kind) {
      case OBJ_PEN: return object.state.pen;
      case OBJ_BRUSH: return object.state.brush;
      case OBJ_FONT: return object.state.font;
      case OBJ_BITMAP: return object.state.bitmap;
      case OBJ_PAL: return GetStockObject(DEFAULT_PALETTE);
      default: return nullptr;
    }
  });
}

HDC WINAPI CreateCompatibleDC(HDC dc) {
  if (dc != nullptr && gdi32::FindDC(dc) == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  auto memory = std::make_shared<DeviceContext>();
  memory->memory = true;
  gdi32::InitialObjects(&memory->state);
  memory->state.bitmap = gdi32::DefaultMemoryBitmap();
  memory->visible = RectRegion(RECT{0, 0, 1, 1});
  return static_cast<HDC>(gdi32::Table().Add(OBJ_MEMDC, std::move(memory)));
}

BOOL WINAPI DeleteDC(HDC dc) {
  std::shared_ptr<DeviceContext> object = gdi32::Table().Find<DeviceContext>(dc, OBJ_MEMDC);
  if (object == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  {
    std::lock_guard<std::mutex> guard(gdi32::Table().ContentLock());
    gdi32::TakeBitmap(object.get(), dc, nullptr);
  }
  return gdi32::Table().Remove(dc) == gdi32::GdiObjectTable::Removal::Removed;
}

INT WINAPI SetROP2(HDC dc, INT mode) {
  if (mode < R2_BLACK || mode > R2_WHITE) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  return WithDC(dc, 0, [mode](DeviceContext& object) { return std::exchange(object.state.rop2, mode); });
}

INT WINAPI GetROP2(HDC dc) {
  return WithDC(dc, 0, [](DeviceContext& object) { return object.state.rop2; });
}

BOOL WINAPI SetBrushOrgEx(HDC dc, INT x, INT y, LPPOINT previous) {
  return WithDC(dc, FALSE, [&](DeviceContext& object) {
    if (previous != nullptr) *previous = object.state.brushOrigin;
    object.state.brushOrigin = POINT{x, y};
    return TRUE;
  });
}

BOOL WINAPI GetBrushOrgEx(HDC dc, LPPOINT origin) {
  if (origin == nullptr) return FALSE;
  return WithDC(dc, FALSE, [origin](DeviceContext& object) {
    *origin = object.state.brushOrigin;
    return TRUE;
  });
}

INT WINAPI SetStretchBltMode(HDC dc, INT mode) {
  if (mode < BLACKONWHITE || mode > HALFTONE) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  return WithDC(dc, 0, [mode](DeviceContext& object) { return std::exchange(object.state.stretchMode, mode); });
}

BOOL WINAPI GdiFlush() { return TRUE; }

INT WINAPI GetStretchBltMode(HDC dc) {
  return WithDC(dc, 0, [](DeviceContext& object) { return object.state.stretchMode; });
}

INT WINAPI SetPolyFillMode(HDC dc, INT mode) {
  if (mode != ALTERNATE && mode != WINDING) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  return WithDC(dc, 0, [mode](DeviceContext& object) { return std::exchange(object.state.polyFillMode, mode); });
}

INT WINAPI GetPolyFillMode(HDC dc) {
  return WithDC(dc, 0, [](DeviceContext& object) { return object.state.polyFillMode; });
}

INT WINAPI GetDeviceCaps(HDC dc, INT index) {
  std::shared_ptr<DeviceContext> object = gdi32::FindDC(dc);
  if (object == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  switch (index) {
    case TECHNOLOGY: return DT_RASDISPLAY;
    case BITSPIXEL: return 32;
    case PLANES: return 1;
    case NUMCOLORS: return -1;
    case LOGPIXELSX:
    case LOGPIXELSY: return 96;
    case RASTERCAPS: return RC_BITBLT | RC_BITMAP64 | RC_DI_BITMAP | RC_DIBTODEV | RC_STRETCHBLT | RC_STRETCHDIB;
    case HORZRES:
    case VERTRES: {
      RECT screen = gdi32::ScreenBounds();
      return index == HORZRES ? screen.right - screen.left : screen.bottom - screen.top;
    }
    default: return 0;
  }
}
}
