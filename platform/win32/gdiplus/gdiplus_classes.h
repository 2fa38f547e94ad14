// GDI+'s C++ classes, inline over the flat API of gdiplus_flat.h: Color, Image and Bitmap,
// Graphics, ImageAttributes, Pen and SolidBrush. Each object remembers the Status of its last
// failed call; GetLastStatus hands it out and resets it to Ok. An object whose construction failed
// answers its Status at every call.
#pragma once

#include "gdiplus_flat.h"

namespace Gdiplus {

class Color {
 public:
  enum : ARGB {
    Black = 0xFF000000,
    White = 0xFFFFFFFF,
    Red = 0xFFFF0000,
    Green = 0xFF008000,
    Lime = 0xFF00FF00,
    Blue = 0xFF0000FF,
    Yellow = 0xFFFFFF00,
    Gray = 0xFF808080,
    Transparent = 0x00FFFFFF,
  };

  Color() = default;
  Color(BYTE r, BYTE g, BYTE b) : argb_(MakeARGB(255, r, g, b)) {}
  Color(BYTE a, BYTE r, BYTE g, BYTE b) : argb_(MakeARGB(a, r, g, b)) {}
  Color(ARGB argb) : argb_(argb) {}  // NOLINT: GDI+ converts an ARGB to a Color implicitly

  BYTE GetA() const { return static_cast<BYTE>(argb_ >> 24); }
  BYTE GetR() const { return static_cast<BYTE>(argb_ >> 16); }
  BYTE GetG() const { return static_cast<BYTE>(argb_ >> 8); }
  BYTE GetB() const { return static_cast<BYTE>(argb_); }
  BYTE GetAlpha() const { return GetA(); }
  BYTE GetRed() const { return GetR(); }
  BYTE GetGreen() const { return GetG(); }
  BYTE GetBlue() const { return GetB(); }
  ARGB GetValue() const { return argb_; }
  void SetValue(ARGB argb) { argb_ = argb; }

  static ARGB MakeARGB(BYTE a, BYTE r, BYTE g, BYTE b) {
    return static_cast<ARGB>(a) << 24 | static_cast<ARGB>(r) << 16 | static_cast<ARGB>(g) << 8 | b;
  }

 private:
  ARGB argb_ = Black;
};

// What every wrapper shares: the last failure, kept until GetLastStatus reads it.
class GdiplusBase {
 public:
  Status GetLastStatus() const {
    Status last = lastResult_;
    lastResult_ = Ok;
    return last;
  }

  GdiplusBase(const GdiplusBase&) = delete;
  GdiplusBase& operator=(const GdiplusBase&) = delete;

 protected:
  GdiplusBase() = default;
  ~GdiplusBase() = default;
  Status SetStatus(Status status) const {
    if (status != Ok) lastResult_ = status;
    return status;
  }

 private:
  mutable Status lastResult_ = Ok;
};

class Graphics;

class Image : public GdiplusBase {
 public:
  explicit Image(const WCHAR* filename, BOOL useEmbeddedColorManagement = FALSE) {
    (void)useEmbeddedColorManagement;
    SetStatus(GdipLoadImageFromFile(filename, &nativeImage_));
  }
  explicit Image(IStream* stream, BOOL useEmbeddedColorManagement = FALSE) {
    (void)useEmbeddedColorManagement;
    SetStatus(GdipLoadImageFromStream(stream, &nativeImage_));
  }
  virtual ~Image() {
    if (nativeImage_ != nullptr) GdipDisposeImage(nativeImage_);
  }

  static Image* FromFile(const WCHAR* filename, BOOL useEmbeddedColorManagement = FALSE) {
    return new Image(filename, useEmbeddedColorManagement);
  }
  static Image* FromStream(IStream* stream, BOOL useEmbeddedColorManagement = FALSE) {
    return new Image(stream, useEmbeddedColorManagement);
  }

  UINT GetWidth() const {
    UINT width = 0;
    SetStatus(GdipGetImageWidth(nativeImage_, &width));
    return width;
  }
  UINT GetHeight() const {
    UINT height = 0;
    SetStatus(GdipGetImageHeight(nativeImage_, &height));
    return height;
  }
  PixelFormat GetPixelFormat() const {
    PixelFormat format = PixelFormatUndefined;
    SetStatus(GdipGetImagePixelFormat(nativeImage_, &format));
    return format;
  }

 protected:
  Image() = default;
  GpImage* nativeImage_ = nullptr;

  friend class Graphics;
};

class Bitmap : public Image {
 public:
  explicit Bitmap(const WCHAR* filename, BOOL useEmbeddedColorManagement = FALSE) {
    (void)useEmbeddedColorManagement;
    SetStatus(GdipCreateBitmapFromFile(filename, Native()));
  }
  explicit Bitmap(IStream* stream, BOOL useEmbeddedColorManagement = FALSE) {
    (void)useEmbeddedColorManagement;
    SetStatus(GdipCreateBitmapFromStream(stream, Native()));
  }
  Bitmap(INT width, INT height, INT stride, PixelFormat format, BYTE* scan0) {
    SetStatus(GdipCreateBitmapFromScan0(width, height, stride, format, scan0, Native()));
  }
  Bitmap(INT width, INT height, PixelFormat format = PixelFormat32bppARGB) {
    SetStatus(GdipCreateBitmapFromScan0(width, height, 0, format, nullptr, Native()));
  }
  Bitmap(HBITMAP hbitmap, HPALETTE palette) { SetStatus(GdipCreateBitmapFromHBITMAP(hbitmap, palette, Native())); }

  static Bitmap* FromFile(const WCHAR* filename, BOOL useEmbeddedColorManagement = FALSE) {
    return new Bitmap(filename, useEmbeddedColorManagement);
  }
  static Bitmap* FromStream(IStream* stream, BOOL useEmbeddedColorManagement = FALSE) {
    return new Bitmap(stream, useEmbeddedColorManagement);
  }
  static Bitmap* FromHBITMAP(HBITMAP hbitmap, HPALETTE palette) { return new Bitmap(hbitmap, palette); }

  Status GetHBITMAP(const Color& colorBackground, HBITMAP* hbitmap) {
    return SetStatus(GdipCreateHBITMAPFromBitmap(AsBitmap(), hbitmap, colorBackground.GetValue()));
  }

  Status LockBits(const Rect* rect, UINT flags, PixelFormat format, BitmapData* lockedBitmapData) {
    return SetStatus(GdipBitmapLockBits(AsBitmap(), rect, flags, format, lockedBitmapData));
  }
  Status UnlockBits(BitmapData* lockedBitmapData) {
    return SetStatus(GdipBitmapUnlockBits(AsBitmap(), lockedBitmapData));
  }
  Status GetPixel(INT x, INT y, Color* color) {
    ARGB argb = 0;
    Status status = SetStatus(GdipBitmapGetPixel(AsBitmap(), x, y, &argb));
    if (status == Ok && color != nullptr) color->SetValue(argb);
    return status;
  }
  Status SetPixel(INT x, INT y, const Color& color) {
    return SetStatus(GdipBitmapSetPixel(AsBitmap(), x, y, color.GetValue()));
  }

 private:
  GpBitmap** Native() { return reinterpret_cast<GpBitmap**>(&nativeImage_); }
  GpBitmap* AsBitmap() const { return static_cast<GpBitmap*>(nativeImage_); }
};

class ImageAttributes : public GdiplusBase {
 public:
  ImageAttributes() { SetStatus(GdipCreateImageAttributes(&native_)); }
  ~ImageAttributes() {
    if (native_ != nullptr) GdipDisposeImageAttributes(native_);
  }

  Status SetColorMatrix(const ColorMatrix* colorMatrix, ColorMatrixFlags mode = ColorMatrixFlagsDefault,
                        ColorAdjustType type = ColorAdjustTypeDefault) {
    return SetStatus(GdipSetImageAttributesColorMatrix(native_, type, TRUE, colorMatrix, nullptr, mode));
  }
  Status ClearColorMatrix(ColorAdjustType type = ColorAdjustTypeDefault) {
    return SetStatus(
        GdipSetImageAttributesColorMatrix(native_, type, FALSE, nullptr, nullptr, ColorMatrixFlagsDefault));
  }
  Status SetColorKey(const Color& colorLow, const Color& colorHigh, ColorAdjustType type = ColorAdjustTypeDefault) {
    return SetStatus(GdipSetImageAttributesColorKeys(native_, type, TRUE, colorLow.GetValue(), colorHigh.GetValue()));
  }
  Status ClearColorKey(ColorAdjustType type = ColorAdjustTypeDefault) {
    return SetStatus(GdipSetImageAttributesColorKeys(native_, type, FALSE, 0, 0));
  }

 private:
  GpImageAttributes* native_ = nullptr;
  friend class Graphics;
};

class Pen : public GdiplusBase {
 public:
  explicit Pen(const Color& color, REAL width = 1.0f) {
    SetStatus(GdipCreatePen1(color.GetValue(), width, UnitWorld, &native_));
  }
  ~Pen() {
    if (native_ != nullptr) GdipDeletePen(native_);
  }

 private:
  GpPen* native_ = nullptr;
  friend class Graphics;
};

class Brush : public GdiplusBase {
 public:
  virtual ~Brush() {
    if (native_ != nullptr) GdipDeleteBrush(native_);
  }

 protected:
  Brush() = default;
  GpBrush* native_ = nullptr;
  friend class Graphics;
};

class SolidBrush : public Brush {
 public:
  explicit SolidBrush(const Color& color) {
    GpSolidFill* fill = nullptr;
    SetStatus(GdipCreateSolidFill(color.GetValue(), &fill));
    native_ = fill;
  }
};

class Graphics : public GdiplusBase {
 public:
  explicit Graphics(HDC hdc) { SetStatus(GdipCreateFromHDC(hdc, &native_)); }
  explicit Graphics(Image* image) {
    SetStatus(GdipGetImageGraphicsContext(image != nullptr ? image->nativeImage_ : nullptr, &native_));
  }
  ~Graphics() {
    if (native_ != nullptr) GdipDeleteGraphics(native_);
  }

  static Graphics* FromHDC(HDC hdc) { return new Graphics(hdc); }
  static Graphics* FromImage(Image* image) { return new Graphics(image); }

  Status SetSmoothingMode(SmoothingMode mode) { return SetStatus(GdipSetSmoothingMode(native_, mode)); }
  SmoothingMode GetSmoothingMode() const {
    SmoothingMode mode = SmoothingModeInvalid;
    SetStatus(GdipGetSmoothingMode(native_, &mode));
    return mode;
  }
  Status SetInterpolationMode(InterpolationMode mode) { return SetStatus(GdipSetInterpolationMode(native_, mode)); }
  InterpolationMode GetInterpolationMode() const {
    InterpolationMode mode = InterpolationModeInvalid;
    SetStatus(GdipGetInterpolationMode(native_, &mode));
    return mode;
  }

  Status Clear(const Color& color) { return SetStatus(GdipGraphicsClear(native_, color.GetValue())); }

  Status DrawImage(Image* image, INT x, INT y) { return SetStatus(GdipDrawImageI(native_, NativeOf(image), x, y)); }
  Status DrawImage(Image* image, REAL x, REAL y) { return SetStatus(GdipDrawImage(native_, NativeOf(image), x, y)); }
  Status DrawImage(Image* image, const Point& point) { return DrawImage(image, point.X, point.Y); }
  Status DrawImage(Image* image, const PointF& point) { return DrawImage(image, point.X, point.Y); }
  Status DrawImage(Image* image, INT x, INT y, INT width, INT height) {
    return SetStatus(GdipDrawImageRectI(native_, NativeOf(image), x, y, width, height));
  }
  Status DrawImage(Image* image, REAL x, REAL y, REAL width, REAL height) {
    return SetStatus(GdipDrawImageRect(native_, NativeOf(image), x, y, width, height));
  }
  Status DrawImage(Image* image, const Rect& rect) { return DrawImage(image, rect.X, rect.Y, rect.Width, rect.Height); }
  Status DrawImage(Image* image, const RectF& rect) {
    return DrawImage(image, rect.X, rect.Y, rect.Width, rect.Height);
  }
  Status DrawImage(Image* image, const Rect& destRect, INT srcx, INT srcy, INT srcwidth, INT srcheight, Unit srcUnit,
                   const ImageAttributes* imageAttributes = nullptr, DrawImageAbort callback = nullptr,
                   void* callbackData = nullptr) {
    return SetStatus(GdipDrawImageRectRectI(native_, NativeOf(image), destRect.X, destRect.Y, destRect.Width,
                                            destRect.Height, srcx, srcy, srcwidth, srcheight, srcUnit,
                                            NativeOf(imageAttributes), callback, callbackData));
  }
  Status DrawImage(Image* image, const RectF& destRect, REAL srcx, REAL srcy, REAL srcwidth, REAL srcheight,
                   Unit srcUnit, const ImageAttributes* imageAttributes = nullptr, DrawImageAbort callback = nullptr,
                   void* callbackData = nullptr) {
    return SetStatus(GdipDrawImageRectRect(native_, NativeOf(image), destRect.X, destRect.Y, destRect.Width,
                                           destRect.Height, srcx, srcy, srcwidth, srcheight, srcUnit,
                                           NativeOf(imageAttributes), callback, callbackData));
  }

  Status DrawLine(const Pen* pen, INT x1, INT y1, INT x2, INT y2) {
    return SetStatus(GdipDrawLineI(native_, NativeOf(pen), x1, y1, x2, y2));
  }
  Status DrawLine(const Pen* pen, REAL x1, REAL y1, REAL x2, REAL y2) {
    return SetStatus(GdipDrawLine(native_, NativeOf(pen), x1, y1, x2, y2));
  }
  Status DrawLine(const Pen* pen, const Point& from, const Point& to) { return DrawLine(pen, from.X, from.Y, to.X, to.Y); }
  Status DrawLine(const Pen* pen, const PointF& from, const PointF& to) {
    return DrawLine(pen, from.X, from.Y, to.X, to.Y);
  }

  Status FillRectangle(const Brush* brush, INT x, INT y, INT width, INT height) {
    return SetStatus(GdipFillRectangleI(native_, NativeOf(brush), x, y, width, height));
  }
  Status FillRectangle(const Brush* brush, REAL x, REAL y, REAL width, REAL height) {
    return SetStatus(GdipFillRectangle(native_, NativeOf(brush), x, y, width, height));
  }
  Status FillRectangle(const Brush* brush, const Rect& rect) {
    return FillRectangle(brush, rect.X, rect.Y, rect.Width, rect.Height);
  }
  Status FillRectangle(const Brush* brush, const RectF& rect) {
    return FillRectangle(brush, rect.X, rect.Y, rect.Width, rect.Height);
  }

  Status DrawRectangle(const Pen* pen, INT x, INT y, INT width, INT height) {
    return SetStatus(GdipDrawRectangleI(native_, NativeOf(pen), x, y, width, height));
  }
  Status DrawRectangle(const Pen* pen, REAL x, REAL y, REAL width, REAL height) {
    return SetStatus(GdipDrawRectangle(native_, NativeOf(pen), x, y, width, height));
  }
  Status DrawRectangle(const Pen* pen, const Rect& rect) {
    return DrawRectangle(pen, rect.X, rect.Y, rect.Width, rect.Height);
  }
  Status DrawRectangle(const Pen* pen, const RectF& rect) {
    return DrawRectangle(pen, rect.X, rect.Y, rect.Width, rect.Height);
  }

 private:
  static GpImage* NativeOf(const Image* image) { return image != nullptr ? image->nativeImage_ : nullptr; }
  static GpPen* NativeOf(const Pen* pen) { return pen != nullptr ? pen->native_ : nullptr; }
  static GpBrush* NativeOf(const Brush* brush) { return brush != nullptr ? brush->native_ : nullptr; }
  static GpImageAttributes* NativeOf(const ImageAttributes* attributes) {
    return attributes != nullptr ? attributes->native_ : nullptr;
  }

  GpGraphics* native_ = nullptr;
};

}  // namespace Gdiplus
