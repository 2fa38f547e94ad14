#include "drawing_tools.h"

#include <cmath>

using Gdiplus::Status;
using platform::win32::gdiplus::Pen;
using platform::win32::gdiplus::Session;
using platform::win32::gdiplus::SolidFill;

extern "C" {

// Widths are pixels: the world here is never transformed, so world units and pixels agree.
Status WINAPI GdipCreatePen1(Gdiplus::ARGB color, Gdiplus::REAL width, Gdiplus::GpUnit unit, Gdiplus::GpPen** pen) {
  if (pen == nullptr) return Gdiplus::InvalidParameter;
  *pen = nullptr;
  return platform::win32::gdiplus::FlatCall([&](Session& session) {
    if (unit != Gdiplus::UnitWorld && unit != Gdiplus::UnitPixel) return Gdiplus::NotImplemented;
    if (!std::isfinite(width) || width < 0.0f) return Gdiplus::InvalidParameter;
    auto made = std::make_shared<Pen>();
    made->color = color;
    made->width = width;
    return platform::win32::gdiplus::HandOut(session, made, pen);
  });
}

Status WINAPI GdipDeletePen(Gdiplus::GpPen* pen) {
  return platform::win32::gdiplus::FlatCall(
      [&](Session& session) { return session.Remove<Pen>(pen) ? Gdiplus::Ok : Gdiplus::InvalidParameter; });
}

Status WINAPI GdipCreateSolidFill(Gdiplus::ARGB color, Gdiplus::GpSolidFill** brush) {
  if (brush == nullptr) return Gdiplus::InvalidParameter;
  *brush = nullptr;
  return platform::win32::gdiplus::FlatCall([&](Session& session) {
    auto made = std::make_shared<SolidFill>();
    made->color = color;
    return platform::win32::gdiplus::HandOut(session, made, brush);
  });
}

Status WINAPI GdipDeleteBrush(Gdiplus::GpBrush* brush) {
  return platform::win32::gdiplus::FlatCall(
      [&](Session& session) { return session.Remove<SolidFill>(brush) ? Gdiplus::Ok : Gdiplus::InvalidParameter; });
}
}
