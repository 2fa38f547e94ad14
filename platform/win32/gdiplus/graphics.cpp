#include "graphics.h"

#include "../gdi32/device_context.h"
#include "drawing_tools.h"
#include "image_attributes.h"
#include "image_drawing.h"
#include "rasterizer.h"

namespace platform::win32::gdiplus {
namespace {

using Gdiplus::Status;
using gdi32::DeviceContext;
using gdi32::GdiObjectTable;
using gdi32::RectRegion;

// How GDI+ takes the pixels behind a DC: a window's are opaque; a memory DC's 32 bpp bitmap (a
// DIB section a program fills for UpdateLayeredWindow) keeps premultiplied alpha.
Gdiplus::PixelFormat FormatBehind(HDC hdc, const gdi32::PixelSurface& surface) {
  if (surface.bitsPerPixel != 32) return Gdiplus::PixelFormat24bppRGB;
  bool memory = GdiObjectTable::OfProcess().KindOf(hdc) == OBJ_MEMDC;
  return memory ? Gdiplus::PixelFormat32bppPARGB : Gdiplus::PixelFormat32bppRGB;
}

// The canvas of the surface behind a DC, which the caller holds gdi32's content lock for.
bool CanvasOfDC(HDC hdc, const DeviceContext& dc, Canvas* canvas) {
  gdi32::SurfaceView view;
  if (!gdi32::SurfaceOfDC(dc, &view)) return false;
  const gdi32::PixelSurface& surface = view.surface;
  Gdiplus::PixelFormat format = FormatBehind(hdc, surface);
  canvas->pixels = PixelBuffer{surface.top, surface.width, surface.height, surface.stride, format};
  RectRegion clip = dc.Drawable();
  clip.Offset(view.offset.x, view.offset.y);
  clip.Intersect(RectRegion(RECT{0, 0, surface.width, surface.height}));
  canvas->clip = std::move(clip);
  POINT origin = gdi32::LogicalToDevice(dc, POINT{0, 0});
  canvas->origin = POINT{origin.x + view.offset.x, origin.y + view.offset.y};
  return true;
}

// Runs `draw` (Session&, Graphics&, const Canvas&) -> Status on the canvas of the graphics.
template <class Draw>
Status OnCanvas(Gdiplus::GpGraphics* handle, Draw draw) {
  return FlatCall([&](Session& session) {
    std::shared_ptr<Graphics> graphics = session.Find<Graphics>(handle);
    if (graphics == nullptr) return Gdiplus::InvalidParameter;
    if (graphics->image != nullptr) {
      if (graphics->image->lock) return Gdiplus::WrongState;
      return draw(session, *graphics, WholeCanvas(graphics->image->pixels));
    }
    std::shared_ptr<DeviceContext> dc = gdi32::FindDC(graphics->dc);
    if (dc == nullptr) return Gdiplus::Win32Error;
    std::lock_guard<std::mutex> guard(GdiObjectTable::OfProcess().ContentLock());
    Canvas canvas;
    if (!CanvasOfDC(graphics->dc, *dc, &canvas)) canvas = Canvas{};  // draws nowhere
    return draw(session, *graphics, canvas);
  });
}

template <class Work>
Status WithGraphics(Gdiplus::GpGraphics* handle, Work work) {
  return FlatCall([&](Session& session) {
    std::shared_ptr<Graphics> graphics = session.Find<Graphics>(handle);
    return graphics == nullptr ? Gdiplus::InvalidParameter : work(*graphics);
  });
}

// Draws the source rectangle (null: all the image) onto the destination; `ownSize`: the
// destination is as large as the image.
Status DrawImage(Gdiplus::GpGraphics* graphics, Gdiplus::GpImage* image, RealRect destination, bool ownSize,
                 const RealRect* source, const Gdiplus::GpImageAttributes* attributes) {
  return OnCanvas(graphics, [&](Session& session, Graphics& object, const Canvas& canvas) {
    std::shared_ptr<Bitmap> bitmap = FindBitmap(session, image);
    std::shared_ptr<ImageAttributes> adjustments = session.Find<ImageAttributes>(attributes);
    if (bitmap == nullptr || (attributes != nullptr && adjustments == nullptr)) return Gdiplus::InvalidParameter;
    if (bitmap->lock) return Gdiplus::WrongState;
    ImagePlacement placement;
    RealRect whole{0, 0, double(bitmap->pixels.width), double(bitmap->pixels.height)};
    placement.source = source != nullptr ? *source : whole;
    placement.destination = destination;
    if (ownSize) {
      placement.destination.width = whole.width;
      placement.destination.height = whole.height;
    }
    placement.bilinear = object.Bilinear();
    placement.adjustment = adjustments != nullptr ? &adjustments->ForBitmaps() : nullptr;
    DrawImagePixels(canvas, bitmap->pixels, placement);
    return Gdiplus::Ok;
  });
}

Status DrawImageRectRect(Gdiplus::GpGraphics* graphics, Gdiplus::GpImage* image, RealRect destination, RealRect source,
                         Gdiplus::GpUnit unit, const Gdiplus::GpImageAttributes* attributes, Gdiplus::DrawImageAbort callback,
                         void* callbackData) {
  if (unit != Gdiplus::UnitPixel) return Gdiplus::NotImplemented;
  if (callback != nullptr && callback(callbackData)) return Gdiplus::Aborted;
  return DrawImage(graphics, image, destination, false, &source, attributes);
}

Status DrawLine(Gdiplus::GpGraphics* graphics, Gdiplus::GpPen* pen, double x1, double y1, double x2, double y2) {
  return OnCanvas(graphics, [&](Session& session, Graphics& object, const Canvas& canvas) {
    std::shared_ptr<Pen> found = session.Find<Pen>(pen);
    if (found == nullptr) return Gdiplus::InvalidParameter;
    StrokeLine(canvas, x1, y1, x2, y2, Stroke{found->color, found->width, object.Antialias()});
    return Gdiplus::Ok;
  });
}

Status FillRect(Gdiplus::GpGraphics* graphics, Gdiplus::GpBrush* brush, double x, double y, double width, double height) {
  return OnCanvas(graphics, [&](Session& session, Graphics& object, const Canvas& canvas) {
    std::shared_ptr<SolidFill> found = session.Find<SolidFill>(brush);
    if (found == nullptr) return Gdiplus::InvalidParameter;
    FillRectangle(canvas, x, y, width, height, found->color, object.Antialias());
    return Gdiplus::Ok;
  });
}

Status DrawRect(Gdiplus::GpGraphics* graphics, Gdiplus::GpPen* pen, double x, double y, double width, double height) {
  return OnCanvas(graphics, [&](Session& session, Graphics& object, const Canvas& canvas) {
    std::shared_ptr<Pen> found = session.Find<Pen>(pen);
    if (found == nullptr) return Gdiplus::InvalidParameter;
    StrokeRectangle(canvas, x, y, width, height, Stroke{found->color, found->width, object.Antialias()});
    return Gdiplus::Ok;
  });
}

}  // namespace
}  // namespace platform::win32::gdiplus

using Gdiplus::Status;
namespace gp = platform::win32::gdiplus;

extern "C" {

Status WINAPI GdipCreateFromHDC(HDC hdc, Gdiplus::GpGraphics** graphics) {
  if (graphics == nullptr) return Gdiplus::InvalidParameter;
  *graphics = nullptr;
  return gp::FlatCall([&](gp::Session& session) {
    if (platform::win32::gdi32::FindDC(hdc) == nullptr) return Gdiplus::OutOfMemory;  // what GDI+ answers for a bad DC
    auto made = std::make_shared<gp::Graphics>();
    made->dc = hdc;
    return gp::HandOut(session, made, graphics);
  });
}

Status WINAPI GdipGetImageGraphicsContext(Gdiplus::GpImage* image, Gdiplus::GpGraphics** graphics) {
  if (graphics == nullptr) return Gdiplus::InvalidParameter;
  *graphics = nullptr;
  return gp::FlatCall([&](gp::Session& session) {
    std::shared_ptr<gp::Bitmap> bitmap = gp::FindBitmap(session, image);
    if (bitmap == nullptr) return Gdiplus::InvalidParameter;
    if (bitmap->lock) return Gdiplus::WrongState;
    auto made = std::make_shared<gp::Graphics>();
    made->image = bitmap;
    return gp::HandOut(session, made, graphics);
  });
}

Status WINAPI GdipDeleteGraphics(Gdiplus::GpGraphics* graphics) {
  return gp::FlatCall([&](gp::Session& session) {
    return session.Remove<gp::Graphics>(graphics) ? Gdiplus::Ok : Gdiplus::InvalidParameter;
  });
}

Status WINAPI GdipSetSmoothingMode(Gdiplus::GpGraphics* graphics, Gdiplus::SmoothingMode mode) {
  return gp::WithGraphics(graphics, [&](gp::Graphics& object) {
    if (mode < Gdiplus::SmoothingModeDefault || mode > Gdiplus::SmoothingModeAntiAlias8x8) return Gdiplus::InvalidParameter;
    object.smoothing = mode;
    return Gdiplus::Ok;
  });
}

Status WINAPI GdipGetSmoothingMode(Gdiplus::GpGraphics* graphics, Gdiplus::SmoothingMode* mode) {
  if (mode == nullptr) return Gdiplus::InvalidParameter;
  return gp::WithGraphics(graphics, [&](gp::Graphics& object) {
    *mode = object.smoothing;
    return Gdiplus::Ok;
  });
}

Status WINAPI GdipSetInterpolationMode(Gdiplus::GpGraphics* graphics, Gdiplus::InterpolationMode mode) {
  return gp::WithGraphics(graphics, [&](gp::Graphics& object) {
    if (mode < Gdiplus::InterpolationModeDefault || mode > Gdiplus::InterpolationModeHighQualityBicubic) {
      return Gdiplus::InvalidParameter;
    }
    object.interpolation = mode;
    return Gdiplus::Ok;
  });
}

Status WINAPI GdipGetInterpolationMode(Gdiplus::GpGraphics* graphics, Gdiplus::InterpolationMode* mode) {
  if (mode == nullptr) return Gdiplus::InvalidParameter;
  return gp::WithGraphics(graphics, [&](gp::Graphics& object) {
    *mode = object.interpolation;
    return Gdiplus::Ok;
  });
}

Status WINAPI GdipGraphicsClear(Gdiplus::GpGraphics* graphics, Gdiplus::ARGB color) {
  return gp::OnCanvas(graphics, [&](gp::Session&, gp::Graphics&, const gp::Canvas& canvas) {
    for (const RECT& rect : canvas.clip.Rects()) {
      for (LONG y = rect.top; y < rect.bottom; ++y) {
        for (LONG x = rect.left; x < rect.right; ++x) canvas.pixels.Write(x, y, color);
      }
    }
    return Gdiplus::Ok;
  });
}

Status WINAPI GdipDrawImage(Gdiplus::GpGraphics* graphics, Gdiplus::GpImage* image, Gdiplus::REAL x, Gdiplus::REAL y) {
  return gp::DrawImage(graphics, image, gp::RealRect{double(x), double(y), 0, 0}, true, nullptr, nullptr);
}

Status WINAPI GdipDrawImageI(Gdiplus::GpGraphics* graphics, Gdiplus::GpImage* image, INT x, INT y) {
  return gp::DrawImage(graphics, image, gp::RealRect{double(x), double(y), 0, 0}, true, nullptr, nullptr);
}

Status WINAPI GdipDrawImageRect(Gdiplus::GpGraphics* graphics, Gdiplus::GpImage* image, Gdiplus::REAL x, Gdiplus::REAL y,
                         Gdiplus::REAL width, Gdiplus::REAL height) {
  return gp::DrawImage(graphics, image, gp::RealRect{x, y, width, height}, false, nullptr, nullptr);
}

Status WINAPI GdipDrawImageRectI(Gdiplus::GpGraphics* graphics, Gdiplus::GpImage* image, INT x, INT y, INT width, INT height) {
  return gp::DrawImage(graphics, image, gp::RealRect{double(x), double(y), double(width), double(height)}, false,
                       nullptr, nullptr);
}

Status WINAPI GdipDrawImageRectRect(Gdiplus::GpGraphics* graphics, Gdiplus::GpImage* image, Gdiplus::REAL dstx,
                             Gdiplus::REAL dsty, Gdiplus::REAL dstwidth, Gdiplus::REAL dstheight, Gdiplus::REAL srcx,
                             Gdiplus::REAL srcy, Gdiplus::REAL srcwidth, Gdiplus::REAL srcheight, Gdiplus::GpUnit srcUnit,
                             const Gdiplus::GpImageAttributes* imageAttributes, Gdiplus::DrawImageAbort callback,
                             void* callbackData) {
  return gp::DrawImageRectRect(graphics, image, gp::RealRect{dstx, dsty, dstwidth, dstheight},
                               gp::RealRect{srcx, srcy, srcwidth, srcheight}, srcUnit, imageAttributes, callback,
                               callbackData);
}

Status WINAPI GdipDrawImageRectRectI(Gdiplus::GpGraphics* graphics, Gdiplus::GpImage* image, INT dstx, INT dsty, INT dstwidth,
                              INT dstheight, INT srcx, INT srcy, INT srcwidth, INT srcheight, Gdiplus::GpUnit srcUnit,
                              const Gdiplus::GpImageAttributes* imageAttributes, Gdiplus::DrawImageAbort callback,
                              void* callbackData) {
  return gp::DrawImageRectRect(graphics, image,
                               gp::RealRect{double(dstx), double(dsty), double(dstwidth), double(dstheight)},
                               gp::RealRect{double(srcx), double(srcy), double(srcwidth), double(srcheight)}, srcUnit,
                               imageAttributes, callback, callbackData);
}

Status WINAPI GdipDrawLine(Gdiplus::GpGraphics* graphics, Gdiplus::GpPen* pen, Gdiplus::REAL x1, Gdiplus::REAL y1,
                    Gdiplus::REAL x2, Gdiplus::REAL y2) {
  return gp::DrawLine(graphics, pen, x1, y1, x2, y2);
}

Status WINAPI GdipDrawLineI(Gdiplus::GpGraphics* graphics, Gdiplus::GpPen* pen, INT x1, INT y1, INT x2, INT y2) {
  return gp::DrawLine(graphics, pen, x1, y1, x2, y2);
}

Status WINAPI GdipFillRectangle(Gdiplus::GpGraphics* graphics, Gdiplus::GpBrush* brush, Gdiplus::REAL x, Gdiplus::REAL y,
                         Gdiplus::REAL width, Gdiplus::REAL height) {
  return gp::FillRect(graphics, brush, x, y, width, height);
}

Status WINAPI GdipFillRectangleI(Gdiplus::GpGraphics* graphics, Gdiplus::GpBrush* brush, INT x, INT y, INT width, INT height) {
  return gp::FillRect(graphics, brush, x, y, width, height);
}

Status WINAPI GdipDrawRectangle(Gdiplus::GpGraphics* graphics, Gdiplus::GpPen* pen, Gdiplus::REAL x, Gdiplus::REAL y,
                         Gdiplus::REAL width, Gdiplus::REAL height) {
  return gp::DrawRect(graphics, pen, x, y, width, height);
}

Status WINAPI GdipDrawRectangleI(Gdiplus::GpGraphics* graphics, Gdiplus::GpPen* pen, INT x, INT y, INT width, INT height) {
  return gp::DrawRect(graphics, pen, x, y, width, height);
}
}
