// GDI+'s flat API: the types, constants and functions that gdiplus.dll exports, which the C++
// classes of gdiplus_classes.h wrap. Objects are opaque pointers (GpBitmap*, GpGraphics*, ...);
// every call answers a Status, and every call but GdiplusStartup answers GdiplusNotInitialized
// while the library is not started. A pointer that names no live object of the right kind answers
// InvalidParameter.
//
// Images are decoded when they are created (PNG, JPEG, BMP, told apart by their first bytes): a
// source whose first bytes are no known format answers UnknownImageFormat, a file that cannot be
// opened FileNotFound, and a known format whose contents are corrupt or truncated OutOfMemory, as
// GDI+ reports a bad image.
#pragma once

#include "../../base/objidl.h"
#include "../../base/windows_types.h"
#include "../gdi32/gdi_types.h"

namespace Gdiplus {

enum Status {
  Ok = 0,
  GenericError = 1,
  InvalidParameter = 2,
  OutOfMemory = 3,
  ObjectBusy = 4,
  InsufficientBuffer = 5,
  NotImplemented = 6,
  Win32Error = 7,
  WrongState = 8,
  Aborted = 9,
  FileNotFound = 10,
  ValueOverflow = 11,
  AccessDenied = 12,
  UnknownImageFormat = 13,
  FontFamilyNotFound = 14,
  FontStyleNotFound = 15,
  NotTrueTypeFont = 16,
  UnsupportedGdiplusVersion = 17,
  GdiplusNotInitialized = 18,
  PropertyNotFound = 19,
  PropertyNotSupported = 20,
};
typedef Status GpStatus;

typedef float REAL;
typedef DWORD ARGB;
typedef INT PixelFormat;

// Pixel formats: the index in the low byte, bits per pixel in the second, kind flags above.
constexpr PixelFormat PixelFormatIndexed = 0x00010000;
constexpr PixelFormat PixelFormatGDI = 0x00020000;
constexpr PixelFormat PixelFormatAlpha = 0x00040000;
constexpr PixelFormat PixelFormatPAlpha = 0x00080000;
constexpr PixelFormat PixelFormatExtended = 0x00100000;
constexpr PixelFormat PixelFormatCanonical = 0x00200000;
constexpr PixelFormat PixelFormatUndefined = 0;
constexpr PixelFormat PixelFormatDontCare = 0;
constexpr PixelFormat PixelFormat24bppRGB = 8 | (24 << 8) | PixelFormatGDI;
constexpr PixelFormat PixelFormat32bppRGB = 9 | (32 << 8) | PixelFormatGDI;
constexpr PixelFormat PixelFormat32bppARGB = 10 | (32 << 8) | PixelFormatAlpha | PixelFormatGDI | PixelFormatCanonical;
constexpr PixelFormat PixelFormat32bppPARGB = 11 | (32 << 8) | PixelFormatAlpha | PixelFormatPAlpha | PixelFormatGDI;
constexpr UINT GetPixelFormatSize(PixelFormat format) { return (static_cast<UINT>(format) >> 8) & 0xFF; }

enum Unit { UnitWorld = 0, UnitDisplay = 1, UnitPixel = 2, UnitPoint = 3, UnitInch = 4, UnitDocument = 5, UnitMillimeter = 6 };
typedef Unit GpUnit;

enum SmoothingMode {
  SmoothingModeInvalid = -1,
  SmoothingModeDefault = 0,
  SmoothingModeHighSpeed = 1,
  SmoothingModeHighQuality = 2,
  SmoothingModeNone = 3,
  SmoothingModeAntiAlias = 4,
  SmoothingModeAntiAlias8x4 = SmoothingModeAntiAlias,
  SmoothingModeAntiAlias8x8 = 5,
};

enum InterpolationMode {
  InterpolationModeInvalid = -1,
  InterpolationModeDefault = 0,
  InterpolationModeLowQuality = 1,
  InterpolationModeHighQuality = 2,
  InterpolationModeBilinear = 3,
  InterpolationModeBicubic = 4,
  InterpolationModeNearestNeighbor = 5,
  InterpolationModeHighQualityBilinear = 6,
  InterpolationModeHighQualityBicubic = 7,
};

enum ImageLockMode { ImageLockModeRead = 1, ImageLockModeWrite = 2, ImageLockModeUserInputBuf = 4 };

enum ColorAdjustType {
  ColorAdjustTypeDefault = 0,
  ColorAdjustTypeBitmap = 1,
  ColorAdjustTypeBrush = 2,
  ColorAdjustTypePen = 3,
  ColorAdjustTypeText = 4,
  ColorAdjustTypeCount = 5,
  ColorAdjustTypeAny = 6,
};

enum ColorMatrixFlags { ColorMatrixFlagsDefault = 0, ColorMatrixFlagsSkipGrays = 1, ColorMatrixFlagsAltGray = 2 };

// A colour (r, g, b, a, 1) as a row times m: r' = r*m[0][0] + g*m[1][0] + b*m[2][0] + a*m[3][0] +
// m[4][0], each channel from 0 to 1.
struct ColorMatrix {
  REAL m[5][5];
};

struct Point {
  INT X = 0;
  INT Y = 0;
  Point() = default;
  Point(INT x, INT y) : X(x), Y(y) {}
};

struct PointF {
  REAL X = 0;
  REAL Y = 0;
  PointF() = default;
  PointF(REAL x, REAL y) : X(x), Y(y) {}
};

struct Rect {
  INT X = 0;
  INT Y = 0;
  INT Width = 0;
  INT Height = 0;
  Rect() = default;
  Rect(INT x, INT y, INT width, INT height) : X(x), Y(y), Width(width), Height(height) {}
};
typedef Rect GpRect;

struct RectF {
  REAL X = 0;
  REAL Y = 0;
  REAL Width = 0;
  REAL Height = 0;
  RectF() = default;
  RectF(REAL x, REAL y, REAL width, REAL height) : X(x), Y(y), Width(width), Height(height) {}
};

struct BitmapData {
  UINT Width;
  UINT Height;
  INT Stride;
  ::Gdiplus::PixelFormat PixelFormat;
  void* Scan0;
  UINT_PTR Reserved;
};

typedef void (WINAPI* DebugEventProc)(INT level, CHAR* message);
typedef Status (WINAPI* NotificationHookProc)(ULONG_PTR* token);
typedef void (WINAPI* NotificationUnhookProc)(ULONG_PTR token);
typedef BOOL (CALLBACK* DrawImageAbort)(void* callbackData);

struct GdiplusStartupInput {
  UINT32 GdiplusVersion = 1;  // 1 (2 and 3 are accepted too)
  DebugEventProc DebugEventCallback = nullptr;
  BOOL SuppressBackgroundThread = FALSE;  // TRUE: the caller runs the hooks of the output
  BOOL SuppressExternalCodecs = FALSE;

  GdiplusStartupInput(DebugEventProc debugEventCallback = nullptr, BOOL suppressBackgroundThread = FALSE,
                      BOOL suppressExternalCodecs = FALSE)
      : DebugEventCallback(debugEventCallback),
        SuppressBackgroundThread(suppressBackgroundThread),
        SuppressExternalCodecs(suppressExternalCodecs) {}
};

struct GdiplusStartupOutput {
  NotificationHookProc NotificationHook;
  NotificationUnhookProc NotificationUnhook;
};

// The opaque objects of the flat API.
class GpImage {};
class GpBitmap : public GpImage {};
class GpGraphics {};
class GpPen {};
class GpBrush {};
class GpSolidFill : public GpBrush {};
class GpImageAttributes {};

extern "C" {
// Starts the library (each successful call gives a token for its GdiplusShutdown). No input:
// InvalidParameter; a version other than 1 to 3: UnsupportedGdiplusVersion; a suppressed
// background thread needs an output to hand its hooks to.
Status WINAPI GdiplusStartup(ULONG_PTR* token, const GdiplusStartupInput* input, GdiplusStartupOutput* output);
// Ends what the token's startup began; the last one frees every object still alive.
void WINAPI GdiplusShutdown(ULONG_PTR token);
}

}  // namespace Gdiplus

extern "C" {

// Images and bitmaps.
Gdiplus::Status WINAPI GdipLoadImageFromFile(const WCHAR* filename, Gdiplus::GpImage** image);
Gdiplus::Status WINAPI GdipLoadImageFromStream(IStream* stream, Gdiplus::GpImage** image);
Gdiplus::Status WINAPI GdipCreateBitmapFromFile(const WCHAR* filename, Gdiplus::GpBitmap** bitmap);
Gdiplus::Status WINAPI GdipCreateBitmapFromStream(IStream* stream, Gdiplus::GpBitmap** bitmap);
// scan0 null: the bitmap owns zeroed pixels (stride ignored). Otherwise it draws on the caller's
// memory, which must outlive it; stride (negative: rows go up in memory) must hold a row.
Gdiplus::Status WINAPI GdipCreateBitmapFromScan0(INT width, INT height, INT stride, Gdiplus::PixelFormat format, BYTE* scan0,
                                          Gdiplus::GpBitmap** bitmap);
// A copy of a GDI bitmap's pixels: 24bppRGB from 24 bpp, 32bppRGB (alpha ignored) from any other
// depth; the palette is unused, as no bitmap here keeps one.
Gdiplus::Status WINAPI GdipCreateBitmapFromHBITMAP(HBITMAP hbitmap, HPALETTE palette, Gdiplus::GpBitmap** bitmap);
// A new 32 bpp top-down DIB section of the image composited over `background` (premultiplied),
// which the caller deletes with DeleteObject.
Gdiplus::Status WINAPI GdipCreateHBITMAPFromBitmap(Gdiplus::GpBitmap* bitmap, HBITMAP* hbitmap, Gdiplus::ARGB background);
Gdiplus::Status WINAPI GdipDisposeImage(Gdiplus::GpImage* image);
Gdiplus::Status WINAPI GdipGetImageWidth(Gdiplus::GpImage* image, UINT* width);
Gdiplus::Status WINAPI GdipGetImageHeight(Gdiplus::GpImage* image, UINT* height);
Gdiplus::Status WINAPI GdipGetImagePixelFormat(Gdiplus::GpImage* image, Gdiplus::PixelFormat* format);
Gdiplus::Status WINAPI GdipBitmapGetPixel(Gdiplus::GpBitmap* bitmap, INT x, INT y, Gdiplus::ARGB* color);
Gdiplus::Status WINAPI GdipBitmapSetPixel(Gdiplus::GpBitmap* bitmap, INT x, INT y, Gdiplus::ARGB color);
// Pixels of `rect` (null: all) in `format`; a write lock stores them back at UnlockBits. One lock
// at a time: a second one, and drawing on or reading a locked bitmap, answer WrongState.
Gdiplus::Status WINAPI GdipBitmapLockBits(Gdiplus::GpBitmap* bitmap, const Gdiplus::GpRect* rect, UINT flags,
                                   Gdiplus::PixelFormat format, Gdiplus::BitmapData* locked);
Gdiplus::Status WINAPI GdipBitmapUnlockBits(Gdiplus::GpBitmap* bitmap, Gdiplus::BitmapData* locked);

// Graphics.
Gdiplus::Status WINAPI GdipCreateFromHDC(HDC hdc, Gdiplus::GpGraphics** graphics);
Gdiplus::Status WINAPI GdipGetImageGraphicsContext(Gdiplus::GpImage* image, Gdiplus::GpGraphics** graphics);
Gdiplus::Status WINAPI GdipDeleteGraphics(Gdiplus::GpGraphics* graphics);
Gdiplus::Status WINAPI GdipSetSmoothingMode(Gdiplus::GpGraphics* graphics, Gdiplus::SmoothingMode mode);
Gdiplus::Status WINAPI GdipGetSmoothingMode(Gdiplus::GpGraphics* graphics, Gdiplus::SmoothingMode* mode);
Gdiplus::Status WINAPI GdipSetInterpolationMode(Gdiplus::GpGraphics* graphics, Gdiplus::InterpolationMode mode);
Gdiplus::Status WINAPI GdipGetInterpolationMode(Gdiplus::GpGraphics* graphics, Gdiplus::InterpolationMode* mode);
Gdiplus::Status WINAPI GdipGraphicsClear(Gdiplus::GpGraphics* graphics, Gdiplus::ARGB color);
Gdiplus::Status WINAPI GdipDrawImage(Gdiplus::GpGraphics* graphics, Gdiplus::GpImage* image, Gdiplus::REAL x, Gdiplus::REAL y);
Gdiplus::Status WINAPI GdipDrawImageI(Gdiplus::GpGraphics* graphics, Gdiplus::GpImage* image, INT x, INT y);
Gdiplus::Status WINAPI GdipDrawImageRect(Gdiplus::GpGraphics* graphics, Gdiplus::GpImage* image, Gdiplus::REAL x,
                                  Gdiplus::REAL y, Gdiplus::REAL width, Gdiplus::REAL height);
Gdiplus::Status WINAPI GdipDrawImageRectI(Gdiplus::GpGraphics* graphics, Gdiplus::GpImage* image, INT x, INT y, INT width,
                                   INT height);
// The source rectangle of the image onto the destination rectangle, through the attributes
// (optional). Source units other than UnitPixel answer NotImplemented.
Gdiplus::Status WINAPI GdipDrawImageRectRect(Gdiplus::GpGraphics* graphics, Gdiplus::GpImage* image, Gdiplus::REAL dstx,
                                      Gdiplus::REAL dsty, Gdiplus::REAL dstwidth, Gdiplus::REAL dstheight,
                                      Gdiplus::REAL srcx, Gdiplus::REAL srcy, Gdiplus::REAL srcwidth,
                                      Gdiplus::REAL srcheight, Gdiplus::GpUnit srcUnit,
                                      const Gdiplus::GpImageAttributes* imageAttributes,
                                      Gdiplus::DrawImageAbort callback, void* callbackData);
Gdiplus::Status WINAPI GdipDrawImageRectRectI(Gdiplus::GpGraphics* graphics, Gdiplus::GpImage* image, INT dstx, INT dsty,
                                       INT dstwidth, INT dstheight, INT srcx, INT srcy, INT srcwidth, INT srcheight,
                                       Gdiplus::GpUnit srcUnit, const Gdiplus::GpImageAttributes* imageAttributes,
                                       Gdiplus::DrawImageAbort callback, void* callbackData);
Gdiplus::Status WINAPI GdipDrawLine(Gdiplus::GpGraphics* graphics, Gdiplus::GpPen* pen, Gdiplus::REAL x1, Gdiplus::REAL y1,
                             Gdiplus::REAL x2, Gdiplus::REAL y2);
Gdiplus::Status WINAPI GdipDrawLineI(Gdiplus::GpGraphics* graphics, Gdiplus::GpPen* pen, INT x1, INT y1, INT x2, INT y2);
Gdiplus::Status WINAPI GdipFillRectangle(Gdiplus::GpGraphics* graphics, Gdiplus::GpBrush* brush, Gdiplus::REAL x,
                                  Gdiplus::REAL y, Gdiplus::REAL width, Gdiplus::REAL height);
Gdiplus::Status WINAPI GdipFillRectangleI(Gdiplus::GpGraphics* graphics, Gdiplus::GpBrush* brush, INT x, INT y, INT width,
                                   INT height);
Gdiplus::Status WINAPI GdipDrawRectangle(Gdiplus::GpGraphics* graphics, Gdiplus::GpPen* pen, Gdiplus::REAL x, Gdiplus::REAL y,
                                  Gdiplus::REAL width, Gdiplus::REAL height);
Gdiplus::Status WINAPI GdipDrawRectangleI(Gdiplus::GpGraphics* graphics, Gdiplus::GpPen* pen, INT x, INT y, INT width,
                                   INT height);

// Image attributes.
Gdiplus::Status WINAPI GdipCreateImageAttributes(Gdiplus::GpImageAttributes** imageattr);
Gdiplus::Status WINAPI GdipDisposeImageAttributes(Gdiplus::GpImageAttributes* imageattr);
Gdiplus::Status WINAPI GdipSetImageAttributesColorMatrix(Gdiplus::GpImageAttributes* imageattr, Gdiplus::ColorAdjustType type,
                                                  BOOL enableFlag, const Gdiplus::ColorMatrix* colorMatrix,
                                                  const Gdiplus::ColorMatrix* grayMatrix,
                                                  Gdiplus::ColorMatrixFlags flags);
// Colours whose red, green and blue each lie between those of colorLow and colorHigh become
// transparent.
Gdiplus::Status WINAPI GdipSetImageAttributesColorKeys(Gdiplus::GpImageAttributes* imageattr, Gdiplus::ColorAdjustType type,
                                                BOOL enableFlag, Gdiplus::ARGB colorLow, Gdiplus::ARGB colorHigh);

// Pens and brushes.
Gdiplus::Status WINAPI GdipCreatePen1(Gdiplus::ARGB color, Gdiplus::REAL width, Gdiplus::GpUnit unit, Gdiplus::GpPen** pen);
Gdiplus::Status WINAPI GdipDeletePen(Gdiplus::GpPen* pen);
Gdiplus::Status WINAPI GdipCreateSolidFill(Gdiplus::ARGB color, Gdiplus::GpSolidFill** brush);
Gdiplus::Status WINAPI GdipDeleteBrush(Gdiplus::GpBrush* brush);
}
