#include "builtin_icons.h"

#include <cstddef>
#include <utility>

namespace platform::win32::shell32 {
namespace {

constexpr uint32_t kTransparent = 0x00000000u;
constexpr uint32_t kOutline = 0xFF6E6E6Eu;
constexpr uint32_t kPaper = 0xFFFFFFFFu;
constexpr uint32_t kFold = 0xFFD8D8D8u;
constexpr uint32_t kTextLine = 0xFF9A9A9Au;
constexpr uint32_t kDocumentBand = 0xFF2B7AD0u;
constexpr uint32_t kFolderBody = 0xFFF0C84Cu;
constexpr uint32_t kFolderEdge = 0xFFC08C1Eu;
constexpr uint32_t kTitleBar = 0xFF1E5AB0u;
constexpr uint32_t kWindowBody = 0xFFF4F4F4u;
constexpr uint32_t kDriveBody = 0xFFB4B9C0u;
constexpr uint32_t kDriveLight = 0xFF20C040u;
constexpr uint32_t kDiscSilver = 0xFFD2D6DCu;

// Draws in a grid of 16 units across the icon, whatever its size in pixels.
class IconCanvas {
 public:
  explicit IconCanvas(int size) : size_(size), pixels_(static_cast<std::size_t>(size) * size, kTransparent) {}

  // Fills the units [left, right) x [top, bottom).
  void Fill(int left, int top, int right, int bottom, uint32_t colour) {
    for (int y = Pixel(top); y < Pixel(bottom); ++y)
      for (int x = Pixel(left); x < Pixel(right); ++x) pixels_[static_cast<std::size_t>(y) * size_ + x] = colour;
  }
  void Frame(int left, int top, int right, int bottom, uint32_t fill, uint32_t edge) {
    Fill(left, top, right, bottom, edge);
    Fill(left + 1, top + 1, right - 1, bottom - 1, fill);
  }
  std::vector<uint32_t> Take() { return std::move(pixels_); }

 private:
  int Pixel(int unit) const { return unit * size_ / 16; }

  int size_;
  std::vector<uint32_t> pixels_;
};

// A sheet of paper with its top right corner folded over.
void DrawPage(IconCanvas& canvas) {
  canvas.Frame(3, 1, 13, 15, kPaper, kOutline);
  canvas.Fill(10, 1, 13, 4, kTransparent);
  canvas.Fill(10, 1, 11, 4, kOutline);
  canvas.Fill(10, 3, 13, 4, kOutline);
  canvas.Fill(11, 2, 12, 3, kFold);
}

void DrawTextLines(IconCanvas& canvas) {
  for (int y = 5; y <= 12; y += 2) canvas.Fill(5, y, 11, y + 1, kTextLine);
}

void DrawFolder(IconCanvas& canvas) {
  canvas.Frame(1, 3, 7, 6, kFolderBody, kFolderEdge);
  canvas.Frame(1, 5, 15, 14, kFolderBody, kFolderEdge);
}

// A flat drive case with its light.
void DrawFixedDrive(IconCanvas& canvas) {
  canvas.Frame(1, 6, 15, 12, kDriveBody, kOutline);
  canvas.Fill(11, 8, 13, 10, kDriveLight);
}

// A stick with its plug on top.
void DrawRemovableDrive(IconCanvas& canvas) {
  canvas.Frame(3, 4, 13, 13, kDriveBody, kOutline);
  canvas.Fill(6, 2, 10, 4, kOutline);
}

// A disc, round enough at 16 units, with its hole.
void DrawDisc(IconCanvas& canvas) {
  canvas.Fill(5, 2, 11, 14, kDiscSilver);
  canvas.Fill(3, 4, 13, 12, kDiscSilver);
  canvas.Fill(2, 5, 14, 11, kDiscSilver);
  canvas.Fill(7, 7, 9, 9, kTransparent);
}

void DrawApplication(IconCanvas& canvas) {
  canvas.Frame(1, 2, 15, 14, kWindowBody, kOutline);
  canvas.Fill(2, 3, 14, 5, kTitleBar);
}

}  // namespace

std::vector<uint32_t> BuiltinIconPixels(int index, int size) {
  IconCanvas canvas(size);
  switch (index) {
    case kDocumentIcon:
      DrawPage(canvas);
      canvas.Fill(5, 6, 11, 10, kDocumentBand);
      break;
    case kApplicationIcon:
      DrawApplication(canvas);
      break;
    case kFolderIcon:
      DrawFolder(canvas);
      break;
    case kTextDocumentIcon:
      DrawPage(canvas);
      DrawTextLines(canvas);
      break;
    case kRemovableDriveIcon:
      DrawRemovableDrive(canvas);
      break;
    case kFixedDriveIcon:
      DrawFixedDrive(canvas);
      break;
    case kCdDriveIcon:
      DrawDisc(canvas);
      break;
    default:
      DrawPage(canvas);
      break;
  }
  return canvas.Take();
}

}  // namespace platform::win32::shell32
