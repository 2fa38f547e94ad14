#include "icons.h"

#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "../../base/winerror.h"
#include "../gdi32/gdi_objects.h"
#include "../kernel32/debug_output.h"
#include "../kernel32/processes_control.h"
#include "call_failure.h"
#include "painting.h"
#include "window_geometry.h"

namespace platform::win32::user32 {
namespace {

// Handles well above the system cursors' (kSystemCursorBase + IDC_ number), so that no icon
// handle is ever taken for one of them.
constexpr ULONG_PTR kFirstIconHandle = 0x40000;

void WriteLeftIcons();

class IconTable {
 public:
  static IconTable& OfProcess() {
    static IconTable* table = [] {
      AddProcessExitObserver(WriteLeftIcons);
      return new IconTable;
    }();
    return *table;
  }
  // The icons and cursors the program made and has not destroyed (shared ones are the system's).
  std::vector<HICON> OwnIcons() {
    std::lock_guard<std::mutex> guard(lock_);
    std::vector<HICON> own;
    for (const auto& [handle, object] : icons_) {
      if (!object->shared) own.push_back(handle);
    }
    return own;
  }
  HICON Add(std::shared_ptr<const IconObject> object) {
    std::lock_guard<std::mutex> guard(lock_);
    auto handle = reinterpret_cast<HICON>(next_);
    next_ += 4;
    icons_[handle] = std::move(object);
    return handle;
  }
  std::shared_ptr<const IconObject> Find(HICON handle) {
    std::lock_guard<std::mutex> guard(lock_);
    auto it = icons_.find(handle);
    return it == icons_.end() ? nullptr : it->second;
  }
  bool Remove(HICON handle) {
    std::lock_guard<std::mutex> guard(lock_);
    auto it = icons_.find(handle);
    if (it == icons_.end()) return false;
    if (!it->second->shared) icons_.erase(it);
    return true;
  }

 private:
  std::mutex lock_;
  std::map<HICON, std::shared_ptr<const IconObject>> icons_;
  ULONG_PTR next_ = kFirstIconHandle;
};

void WriteLeftIcons() {
  std::string record = LeftIconsRecord();
  if (!record.empty()) OutputDebugStringA(("user32: " + record + "\n").c_str());
}

bool IsWhite(DWORD pixel) { return (pixel & 0x00FFFFFFu) != 0; }

// A monochrome icon: the mask's top half is the AND mask, its bottom half the XOR image.
bool MonochromeImage(HBITMAP maskBitmap, IconImage* image) {
  LONG width = 0;
  LONG height = 0;
  WORD depth = 0;
  std::vector<DWORD> mask;
  if (!ReadBitmapPixels(maskBitmap, &width, &height, &depth, &mask) || height < 2 || height % 2 != 0) return false;
  *image = IconImage::Blank(width, height / 2);
  image->bitsPerPixel = 1;
  size_t half = image->pixels.size();
  for (size_t i = 0; i < half; ++i) {
    image->mask[i] = IsWhite(mask[i]) ? 1 : 0;
    image->pixels[i] = IsWhite(mask[half + i]) ? 0x00FFFFFFu : 0u;
  }
  return true;
}

// A colour icon: the colour bitmap and a mask covering it (or, for 32 bpp with alpha, none).
bool ColorImage(HBITMAP colorBitmap, HBITMAP maskBitmap, IconImage* image) {
  IconImage made;
  if (!ReadBitmapPixels(colorBitmap, &made.width, &made.height, &made.bitsPerPixel, &made.pixels)) return false;
  // A monochrome colour bitmap is still a colour bitmap: GetIconInfo gives one back.
  if (made.bitsPerPixel == 1) made.bitsPerPixel = 24;
  made.alpha = made.bitsPerPixel == 32 && AnyAlpha(made.pixels);
  if (maskBitmap == nullptr) {
    if (!made.alpha) return false;
    made.mask = MaskOfAlpha(made.pixels);
    *image = std::move(made);
    return true;
  }
  LONG maskWidth = 0;
  LONG maskHeight = 0;
  WORD maskDepth = 0;
  std::vector<DWORD> mask;
  if (!ReadBitmapPixels(maskBitmap, &maskWidth, &maskHeight, &maskDepth, &mask)) return false;
  if (maskWidth < made.width || maskHeight < made.height) return false;
  made.mask.assign(made.pixels.size(), 0);
  for (LONG y = 0; y < made.height; ++y) {
    for (LONG x = 0; x < made.width; ++x) {
      made.mask[made.Index(x, y)] = IsWhite(mask[static_cast<size_t>(y) * maskWidth + x]) ? 1 : 0;
    }
  }
  *image = std::move(made);
  return true;
}

// The 1 bpp rows of CreateIcon (whole 16-bit words) as 0/1 bits.
std::vector<BYTE> UnpackMonochrome(const BYTE* bits, LONG width, LONG height) {
  size_t rowBytes = static_cast<size_t>((width + 15) / 16) * 2;
  std::vector<BYTE> unpacked(static_cast<size_t>(width) * static_cast<size_t>(height));
  for (LONG y = 0; y < height; ++y) {
    for (LONG x = 0; x < width; ++x) {
      BYTE byte = bits[static_cast<size_t>(y) * rowBytes + static_cast<size_t>(x / 8)];
      unpacked[static_cast<size_t>(y) * width + x] = (byte >> (7 - x % 8)) & 1;
    }
  }
  return unpacked;
}

// The image of CreateIcon's and CreateCursor's bits: AND bits and XOR bits of `bitsPerPixel`
// (1 or 32); false for other depths, no bits or an unlikely size.
bool ImageOfBits(INT width, INT height, BYTE bitsPerPixel, const BYTE* andBits, const BYTE* xorBits, IconImage* image) {
  if (width <= 0 || height <= 0 || width > 1024 || height > 1024 || (bitsPerPixel != 1 && bitsPerPixel != 32) ||
      andBits == nullptr || xorBits == nullptr) {
    return false;
  }
  *image = IconImage::Blank(width, height);
  image->mask = UnpackMonochrome(andBits, width, height);
  image->bitsPerPixel = bitsPerPixel;
  if (bitsPerPixel == 1) {
    std::vector<BYTE> xorMask = UnpackMonochrome(xorBits, width, height);
    for (size_t i = 0; i < xorMask.size(); ++i) image->pixels[i] = xorMask[i] != 0 ? 0x00FFFFFFu : 0u;
    return true;
  }
  for (size_t i = 0; i < image->pixels.size(); ++i) {
    const BYTE* p = xorBits + i * 4;
    image->pixels[i] = static_cast<DWORD>(p[3]) << 24 | static_cast<DWORD>(p[2]) << 16 | static_cast<DWORD>(p[1]) << 8 | p[0];
  }
  image->alpha = AnyAlpha(image->pixels);
  return true;
}

// The size DrawIconEx draws at for a width or height of 0.
INT DrawnExtent(INT asked, LONG own, UINT flags, INT metric) {
  if (asked != 0) return asked;
  return (flags & DI_DEFAULTSIZE) != 0 ? GetSystemMetrics(metric) : own;
}

}  // namespace

HICON NewIcon(IconImage image, bool isIcon, POINT hotSpot, bool shared) {
  auto object = std::make_shared<IconObject>();
  object->image = std::move(image);
  object->isIcon = isIcon;
  object->hotSpot = hotSpot;
  object->shared = shared;
  return IconTable::OfProcess().Add(std::move(object));
}

std::shared_ptr<const IconObject> FindIcon(HICON icon) { return IconTable::OfProcess().Find(icon); }

bool RemoveIcon(HICON icon) { return IconTable::OfProcess().Remove(icon); }

std::string LeftIconsRecord() {
  std::vector<HICON> own = IconTable::OfProcess().OwnIcons();
  if (own.empty()) return {};
  std::string list;
  for (HICON icon : own) {
    char text[32];
    std::snprintf(text, sizeof text, "%s0x%llX", list.empty() ? "" : ", ",
                  static_cast<unsigned long long>(reinterpret_cast<ULONG_PTR>(icon)));
    list += text;
  }
  return "left " + std::to_string(own.size()) + " icons and cursors: " + list;
}

}  // namespace platform::win32::user32

namespace user32 = platform::win32::user32;

extern "C" {

HICON WINAPI CreateIconIndirect(PICONINFO info) {
  if (info == nullptr || (info->hbmMask == nullptr && info->hbmColor == nullptr)) {
    return user32::FailWith(ERROR_INVALID_PARAMETER, static_cast<HICON>(nullptr));
  }
  user32::IconImage image;
  bool read = info->hbmColor == nullptr ? user32::MonochromeImage(info->hbmMask, &image)
                                        : user32::ColorImage(info->hbmColor, info->hbmMask, &image);
  if (!read) return user32::FailWith(ERROR_INVALID_PARAMETER, static_cast<HICON>(nullptr));
  // An icon's hot spot is its centre, whatever the structure says.
  POINT hotSpot = info->fIcon ? POINT{image.width / 2, image.height / 2}
                              : POINT{static_cast<LONG>(info->xHotspot), static_cast<LONG>(info->yHotspot)};
  return user32::NewIcon(std::move(image), info->fIcon != FALSE, hotSpot);
}

HICON WINAPI CreateIcon(HINSTANCE, INT width, INT height, BYTE planes, BYTE bitsPerPixel, const BYTE* andBits,
                 const BYTE* xorBits) {
  user32::IconImage image;
  if (planes != 1 || !user32::ImageOfBits(width, height, bitsPerPixel, andBits, xorBits, &image)) {
    return user32::FailWith(ERROR_INVALID_PARAMETER, static_cast<HICON>(nullptr));
  }
  return user32::NewIcon(std::move(image), true, POINT{width / 2, height / 2});
}

HCURSOR WINAPI CreateCursor(HINSTANCE, INT xHotSpot, INT yHotSpot, INT width, INT height, const void* andBits,
                     const void* xorBits) {
  user32::IconImage image;
  if (xHotSpot < 0 || yHotSpot < 0 || xHotSpot >= width || yHotSpot >= height ||
      !user32::ImageOfBits(width, height, 1, static_cast<const BYTE*>(andBits), static_cast<const BYTE*>(xorBits), &image)) {
    return user32::FailWith(ERROR_INVALID_PARAMETER, static_cast<HCURSOR>(nullptr));
  }
  return user32::NewIcon(std::move(image), false, POINT{xHotSpot, yHotSpot});
}

BOOL WINAPI GetIconInfo(HICON icon, PICONINFO info) {
  std::shared_ptr<const user32::IconObject> object = user32::FindIcon(icon);
  if (object == nullptr) return user32::FailWith(ERROR_INVALID_CURSOR_HANDLE, FALSE);
  if (info == nullptr) return user32::FailWith(ERROR_INVALID_PARAMETER, FALSE);
  const user32::IconImage& image = object->image;
  info->fIcon = object->isIcon ? TRUE : FALSE;
  info->xHotspot = static_cast<DWORD>(object->hotSpot.x);
  info->yHotspot = static_cast<DWORD>(object->hotSpot.y);
  if (image.bitsPerPixel == 1) {
    // The monochrome form it was made in: AND bits over XOR bits in one mask.
    std::vector<BYTE> both(image.mask);
    for (DWORD pixel : image.pixels) both.push_back((pixel & 0x00FFFFFFu) != 0 ? 1 : 0);
    info->hbmColor = nullptr;
    info->hbmMask = user32::NewMaskBitmap(image.width, image.height * 2, both.data());
  } else {
    info->hbmColor = user32::NewColorBitmap(image.width, image.height, image.pixels.data());
    info->hbmMask = user32::NewMaskBitmap(image.width, image.height, image.mask.data());
  }
  return TRUE;
}

HICON WINAPI CopyIcon(HICON icon) {
  std::shared_ptr<const user32::IconObject> object = user32::FindIcon(icon);
  if (object == nullptr) return user32::FailWith(ERROR_INVALID_CURSOR_HANDLE, static_cast<HICON>(nullptr));
  return user32::NewIcon(object->image, object->isIcon, object->hotSpot);
}

BOOL WINAPI DestroyIcon(HICON icon) {
  return user32::RemoveIcon(icon) ? TRUE : user32::FailWith(ERROR_INVALID_CURSOR_HANDLE, FALSE);
}

BOOL WINAPI DrawIconEx(HDC dc, INT x, INT y, HICON icon, INT width, INT height, UINT, HBRUSH brush, UINT flags) {
  std::shared_ptr<const user32::IconObject> object = user32::FindIcon(icon);
  if (object == nullptr) return user32::FailWith(ERROR_INVALID_CURSOR_HANDLE, FALSE);
  const user32::IconImage& image = object->image;
  INT drawnWidth = user32::DrawnExtent(width, image.width, flags, object->isIcon ? SM_CXICON : SM_CXCURSOR);
  INT drawnHeight = user32::DrawnExtent(height, image.height, flags, object->isIcon ? SM_CYICON : SM_CYCURSOR);
  if (brush != nullptr) {
    // What drawing through a bitmap filled with the brush first leaves on the DC.
    RECT area{x, y, x + drawnWidth, y + drawnHeight};
    FillRect(dc, &area, brush);
  }
  return user32::DrawIconImage(dc, x, y, drawnWidth, drawnHeight, image, flags);
}

BOOL WINAPI DrawIcon(HDC dc, INT x, INT y, HICON icon) {
  return DrawIconEx(dc, x, y, icon, 0, 0, 0, nullptr, DI_NORMAL | DI_DEFAULTSIZE);
}
}
