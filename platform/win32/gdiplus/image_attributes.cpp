#include "image_attributes.h"

#include <cmath>

namespace platform::win32::gdiplus {
namespace {

using Gdiplus::ARGB;

UINT Channel(ARGB color, int shift) { return (color >> shift) & 0xFFu; }

bool InKeyRange(ARGB color, ARGB low, ARGB high) {
  for (int shift : {16, 8, 0}) {
    UINT value = Channel(color, shift);
    if (value < Channel(low, shift) || value > Channel(high, shift)) return false;
  }
  return true;
}

BYTE ToByte(float value) {
  if (!(value > 0.0f)) return 0;  // NaN too
  if (value >= 1.0f) return 255;
  return static_cast<BYTE>(std::lround(value * 255.0f));
}

ARGB Transform(ARGB color, const Gdiplus::ColorMatrix& m) {
  float in[5] = {Channel(color, 16) / 255.0f, Channel(color, 8) / 255.0f, Channel(color, 0) / 255.0f,
                 Channel(color, 24) / 255.0f, 1.0f};
  float out[4];
  for (int column = 0; column < 4; ++column) {
    float sum = 0.0f;
    for (int row = 0; row < 5; ++row) sum += in[row] * m.m[row][column];
    out[column] = sum;
  }
  return static_cast<ARGB>(ToByte(out[3])) << 24 | static_cast<ARGB>(ToByte(out[0])) << 16 |
         static_cast<ARGB>(ToByte(out[1])) << 8 | ToByte(out[2]);
}

bool IsGray(ARGB color) { return Channel(color, 16) == Channel(color, 8) && Channel(color, 8) == Channel(color, 0); }

}  // namespace

ARGB ColourAdjustment::Apply(ARGB color) const {
  if (hasKey && InKeyRange(color, keyLow, keyHigh)) return 0;
  if (!hasMatrix) return color;
  if (IsGray(color)) {
    if (flags == Gdiplus::ColorMatrixFlagsSkipGrays) return color;
    if (flags == Gdiplus::ColorMatrixFlagsAltGray) return Transform(color, grayMatrix);
  }
  return Transform(color, matrix);
}

const ColourAdjustment& ImageAttributes::ForBitmaps() const {
  const ColourAdjustment& own = categories[Gdiplus::ColorAdjustTypeBitmap];
  return own.Any() ? own : categories[Gdiplus::ColorAdjustTypeDefault];
}

}  // namespace platform::win32::gdiplus

using Gdiplus::Status;
using platform::win32::gdiplus::ImageAttributes;
using platform::win32::gdiplus::Session;

namespace {

// Runs `work` on the adjustment of category `type` of the attributes behind `imageattr`.
template <class Work>
Status WithCategory(Gdiplus::GpImageAttributes* imageattr, Gdiplus::ColorAdjustType type, Work work) {
  return platform::win32::gdiplus::FlatCall([&](Session& session) {
    std::shared_ptr<ImageAttributes> attributes = session.Find<ImageAttributes>(imageattr);
    if (attributes == nullptr || type < Gdiplus::ColorAdjustTypeDefault || type >= Gdiplus::ColorAdjustTypeCount) {
      return Gdiplus::InvalidParameter;
    }
    return work(attributes->categories[type]);
  });
}

}  // namespace

extern "C" {

Status WINAPI GdipCreateImageAttributes(Gdiplus::GpImageAttributes** imageattr) {
  if (imageattr == nullptr) return Gdiplus::InvalidParameter;
  *imageattr = nullptr;
  return platform::win32::gdiplus::FlatCall([&](Session& session) {
    return platform::win32::gdiplus::HandOut(session, std::make_shared<ImageAttributes>(), imageattr);
  });
}

Status WINAPI GdipDisposeImageAttributes(Gdiplus::GpImageAttributes* imageattr) {
  return platform::win32::gdiplus::FlatCall([&](Session& session) {
    return session.Remove<ImageAttributes>(imageattr) ? Gdiplus::Ok : Gdiplus::InvalidParameter;
  });
}

Status WINAPI GdipSetImageAttributesColorMatrix(Gdiplus::GpImageAttributes* imageattr, Gdiplus::ColorAdjustType type,
                                         BOOL enableFlag, const Gdiplus::ColorMatrix* colorMatrix,
                                         const Gdiplus::ColorMatrix* grayMatrix, Gdiplus::ColorMatrixFlags flags) {
  return WithCategory(imageattr, type, [&](platform::win32::gdiplus::ColourAdjustment& adjustment) {
    if (!enableFlag) {
      adjustment.hasMatrix = false;
      return Gdiplus::Ok;
    }
    bool knownFlags = flags == Gdiplus::ColorMatrixFlagsDefault || flags == Gdiplus::ColorMatrixFlagsSkipGrays ||
                      flags == Gdiplus::ColorMatrixFlagsAltGray;
    if (colorMatrix == nullptr || !knownFlags) return Gdiplus::InvalidParameter;
    if (flags == Gdiplus::ColorMatrixFlagsAltGray && grayMatrix == nullptr) return Gdiplus::InvalidParameter;
    adjustment.hasMatrix = true;
    adjustment.matrix = *colorMatrix;
    adjustment.grayMatrix = grayMatrix != nullptr ? *grayMatrix : Gdiplus::ColorMatrix{};
    adjustment.flags = flags;
    return Gdiplus::Ok;
  });
}

Status WINAPI GdipSetImageAttributesColorKeys(Gdiplus::GpImageAttributes* imageattr, Gdiplus::ColorAdjustType type,
                                       BOOL enableFlag, Gdiplus::ARGB colorLow, Gdiplus::ARGB colorHigh) {
  return WithCategory(imageattr, type, [&](platform::win32::gdiplus::ColourAdjustment& adjustment) {
    adjustment.hasKey = enableFlag != FALSE;
    adjustment.keyLow = colorLow;
    adjustment.keyHigh = colorHigh;
    return Gdiplus::Ok;
  });
}
}
