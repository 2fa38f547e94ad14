#include "image_list.h"

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>

#include "../../base/winerror.h"
#include "../kernel32/last_error.h"
#include "../user32/icon_image.h"
#include "../gdi32/bitmap_objects.h"
#include "../gdi32/gdi_objects.h"
#include "../user32/icons.h"
#include "../user32/system_colors.h"

namespace platform::win32::comctl32 {
namespace {

using user32::IconImage;

constexpr INT kLargestSide = 4096;

struct ImageList {
  LONG cx = 0;
  LONG cy = 0;
  UINT flags = 0;
  COLORREF background = CLR_NONE;
  bool permanent = false;
  std::vector<IconImage> images;

  bool Masked() const { return (flags & ILC_MASK) != 0; }
  bool KeepsAlpha() const { return (flags & 0xFE) == ILC_COLOR32; }
  bool Holds(INT index) const { return index >= 0 && static_cast<size_t>(index) < images.size(); }
};

class ImageListTable {
 public:
  static ImageListTable& OfProcess() {
    static ImageListTable* table = new ImageListTable;
    return *table;
  }
  HIMAGELIST Add(std::unique_ptr<ImageList> list) {
    std::lock_guard<std::mutex> guard(lock_);
    auto handle = reinterpret_cast<HIMAGELIST>(next_);
    next_ += 8;
    lists_[handle] = std::move(list);
    return handle;
  }
  // ERROR_SUCCESS, ERROR_INVALID_HANDLE for no list, ERROR_ACCESS_DENIED for a permanent one.
  DWORD Remove(HIMAGELIST handle) {
    std::lock_guard<std::mutex> guard(lock_);
    auto it = lists_.find(handle);
    if (it == lists_.end()) return ERROR_INVALID_HANDLE;
    if (it->second->permanent) return ERROR_ACCESS_DENIED;
    lists_.erase(it);
    return ERROR_SUCCESS;
  }
  // Runs `work(list)` under the table's lock; `failure` (ERROR_INVALID_HANDLE) for no list.
  template <class Result, class Work>
  Result With(HIMAGELIST handle, Result failure, Work work) {
    std::lock_guard<std::mutex> guard(lock_);
    auto it = lists_.find(handle);
    if (it == lists_.end()) {
      SetLastError(ERROR_INVALID_HANDLE);
      return failure;
    }
    return work(*it->second);
  }

 private:
  std::mutex lock_;
  std::map<HIMAGELIST, std::unique_ptr<ImageList>> lists_;
  ULONG_PTR next_ = 0x60000;
};

ImageListTable& Lists() { return ImageListTable::OfProcess(); }

DWORD PixelOfColorRef(COLORREF color) {
  return (color & 0xFFu) << 16 | (color & 0xFF00u) | (color >> 16 & 0xFFu);
}

bool IsWhite(DWORD pixel) { return (pixel & 0x00FFFFFFu) != 0; }

// Puts an image into the list's form: masked pixels black (and, without ILC_MASK, no mask at
// all), alpha only where the list keeps it.
void Normalize(const ImageList& list, IconImage* image) {
  if (!list.KeepsAlpha()) {
    for (DWORD& pixel : image->pixels) pixel &= 0x00FFFFFFu;
  }
  image->alpha = list.KeepsAlpha() && user32::AnyAlpha(image->pixels);
  bool noMask = std::none_of(image->mask.begin(), image->mask.end(), [](BYTE bit) { return bit != 0; });
  if (image->alpha && (noMask || !list.Masked())) {
    // What ILD_MASK shows of an image drawn by its alpha.
    image->mask = user32::MaskOfAlpha(image->pixels);
  } else if (!list.Masked()) {
    image->mask.assign(image->pixels.size(), 0);
  }
  for (size_t i = 0; i < image->pixels.size(); ++i) {
    if (image->mask[i] != 0) image->pixels[i] = 0;
  }
}

// The images of a bitmap read as a strip of list-sized images side by side.
struct Strip {
  LONG width = 0;
  LONG height = 0;
  std::vector<DWORD> pixels;
};

bool ReadStrip(HBITMAP bitmap, Strip* strip) {
  WORD depth = 0;
  return user32::ReadBitmapPixels(bitmap, &strip->width, &strip->height, &depth, &strip->pixels);
}

// Image `k` of the strip; pixels beyond the strip stay black and, for `isMask`, transparent.
template <class Take>
void CutImage(const Strip& strip, LONG k, LONG cx, LONG cy, Take take) {
  for (LONG y = 0; y < cy; ++y) {
    for (LONG x = 0; x < cx; ++x) {
      LONG fromX = k * cx + x;
      bool inside = y < strip.height && fromX < strip.width;
      take(static_cast<size_t>(y) * cx + x, inside, inside ? strip.pixels[static_cast<size_t>(y) * strip.width + fromX] : 0u);
    }
  }
}

COLORREF ColorRefOfPixel(DWORD pixel) {
  return (pixel >> 16 & 0xFFu) | (pixel & 0xFF00u) | (pixel & 0xFFu) << 16;
}

// The images of `image` (and `mask`, when given) cut to the list's width; false when the bitmap
// is narrower than one image or is no bitmap. `colorKey` (not CLR_NONE) makes the mask instead;
// CLR_DEFAULT becomes the colour of the bitmap's top-left pixel.
bool CutImages(const ImageList& list, HBITMAP image, HBITMAP mask, COLORREF* keyColor, std::vector<IconImage>* out) {
  Strip colors;
  if (!ReadStrip(image, &colors) || colors.width < list.cx) return false;
  if (*keyColor == CLR_DEFAULT) *keyColor = ColorRefOfPixel(colors.pixels[0]);
  COLORREF colorKey = *keyColor;
  Strip masks;
  if (mask != nullptr && !ReadStrip(mask, &masks)) return false;
  LONG count = colors.width / list.cx;
  for (LONG k = 0; k < count; ++k) {
    IconImage cut = IconImage::Blank(list.cx, list.cy);
    CutImage(colors, k, list.cx, list.cy, [&](size_t i, bool, DWORD pixel) {
      cut.pixels[i] = pixel;
      if (colorKey != CLR_NONE && (pixel & 0x00FFFFFFu) == PixelOfColorRef(colorKey)) cut.mask[i] = 1;
    });
    if (mask != nullptr) {
      CutImage(masks, k, list.cx, list.cy, [&](size_t i, bool inside, DWORD pixel) { cut.mask[i] = !inside || IsWhite(pixel) ? 1 : 0; });
    }
    Normalize(list, &cut);
    out->push_back(std::move(cut));
  }
  return true;
}

// An icon's image in the list's form and size.
IconImage ImageOfIcon(const ImageList& list, const IconImage& icon) {
  IconImage image = user32::ResizedImage(icon, list.cx, list.cy);
  if (!image.alpha && !list.Masked()) {
    for (size_t i = 0; i < image.pixels.size(); ++i) {
      if (image.mask[i] == 0) {
        if (list.KeepsAlpha()) image.pixels[i] |= 0xFF000000u;
      } else {
        bool overBackground = !list.KeepsAlpha() && list.background != CLR_NONE;
        image.pixels[i] = overBackground ? PixelOfColorRef(list.background) : 0u;
      }
    }
  }
  Normalize(list, &image);
  return image;
}

// `other` mixed into `pixel` by `otherShare` of 255 (the pixel's alpha stays).
DWORD Mix(DWORD pixel, DWORD other, DWORD otherShare) {
  auto channel = [&](int shift) {
    DWORD a = pixel >> shift & 0xFF;
    DWORD b = other >> shift & 0xFF;
    return ((a * (255 - otherShare) + b * otherShare + 127) / 255) << shift;
  };
  return (pixel & 0xFF000000u) | channel(16) | channel(8) | channel(0);
}

// The image as drawn over an opaque background colour: no mask, no alpha.
void OverBackground(COLORREF background, IconImage* image) {
  DWORD color = PixelOfColorRef(background);
  for (size_t i = 0; i < image->pixels.size(); ++i) {
    DWORD pixel = image->pixels[i];
    if (image->alpha) {
      image->pixels[i] = Mix(color, pixel, pixel >> 24) & 0x00FFFFFFu;
    } else if (image->mask[i] != 0) {
      image->pixels[i] = color;
    }
    image->mask[i] = 0;
  }
  image->alpha = false;
}

// ILD_BLEND25 / ILD_BLEND50: the visible pixels mixed with the blend colour, or made partly
// transparent for CLR_NONE.
void Blend(COLORREF foreground, DWORD share, IconImage* image) {
  if (foreground == CLR_NONE) {
    for (size_t i = 0; i < image->pixels.size(); ++i) {
      DWORD alpha = image->alpha ? image->pixels[i] >> 24 : (image->mask[i] != 0 ? 0u : 255u);
      alpha = (alpha * (255 - share) + 127) / 255;
      image->pixels[i] = alpha << 24 | (image->pixels[i] & 0x00FFFFFFu);
    }
    image->alpha = true;
    return;
  }
  DWORD color = PixelOfColorRef(foreground == CLR_DEFAULT ? GetSysColor(COLOR_HIGHLIGHT) : foreground);
  for (size_t i = 0; i < image->pixels.size(); ++i) {
    if (image->mask[i] == 0 || image->alpha) image->pixels[i] = Mix(image->pixels[i], color, share);
  }
}

IconImage Cropped(const IconImage& image, LONG width, LONG height) {
  if (width == image.width && height == image.height) return image;
  IconImage cropped = IconImage::Blank(width, height);
  cropped.alpha = image.alpha;
  for (LONG y = 0; y < height; ++y) {
    for (LONG x = 0; x < width; ++x) {
      cropped.pixels[cropped.Index(x, y)] = image.pixels[image.Index(x, y)];
      cropped.mask[cropped.Index(x, y)] = image.mask[image.Index(x, y)];
    }
  }
  return cropped;
}

LONG DrawnExtent(INT asked, LONG own) { return asked <= 0 || asked > own ? own : asked; }

struct DrawRequest {
  INT index;
  INT dx;
  INT dy;
  COLORREF background;
  COLORREF foreground;
  UINT style;
};

// The image as the style draws it, and the DI_ flags to draw it with; false for no such image.
bool PrepareImage(const ImageList& list, const DrawRequest& request, IconImage* image, UINT* flags) {
  if (!list.Holds(request.index)) return false;
  IconImage drawn = Cropped(list.images[static_cast<size_t>(request.index)], DrawnExtent(request.dx, list.cx),
                            DrawnExtent(request.dy, list.cy));
  *flags = DI_NORMAL;
  if ((request.style & ILD_MASK) != 0) {
    *flags = DI_MASK;
  } else {
    COLORREF background = request.background == CLR_DEFAULT ? list.background : request.background;
    if ((request.style & ILD_TRANSPARENT) != 0) background = CLR_NONE;
    if (background != CLR_NONE && (list.Masked() || drawn.alpha)) OverBackground(background, &drawn);
    if ((request.style & ILD_BLEND50) != 0) {
      Blend(request.foreground, 128, &drawn);  // half of 255
    } else if ((request.style & ILD_BLEND25) != 0) {
      Blend(request.foreground, 64, &drawn);
    }
    if ((request.style & ILD_IMAGE) != 0 && !drawn.alpha) *flags = DI_IMAGE;
  }
  *image = std::move(drawn);
  return true;
}

BOOL DrawImage(HIMAGELIST handle, HDC dc, INT x, INT y, const DrawRequest& request) {
  IconImage image;
  UINT flags = 0;
  bool found = Lists().With(handle, false, [&](ImageList& list) {
    if (!PrepareImage(list, request, &image, &flags)) {
      SetLastError(ERROR_INVALID_INDEX);
      return false;
    }
    return true;
  });
  if (!found) return FALSE;
  return user32::DrawIconImage(dc, x, y, image.width, image.height, image, flags);
}

// Puts images in at `index` (-1: appended); the index of the first, -1 for an index beyond the list.
INT PutImages(ImageList& list, INT index, std::vector<IconImage> images) {
  if (index == -1) {
    INT first = static_cast<INT>(list.images.size());
    for (IconImage& image : images) list.images.push_back(std::move(image));
    return first;
  }
  if (!list.Holds(index) || images.empty()) {
    SetLastError(ERROR_INVALID_INDEX);
    return -1;
  }
  list.images[static_cast<size_t>(index)] = std::move(images.front());
  return index;
}

// What ImageList_AddMasked does to the caller's bitmap: its pixels of the key colour become
// black (24 and 32 bpp bitmaps; a monochrome one is left as it is).
void BlackenKeyColor(HBITMAP bitmap, COLORREF key) {
  BITMAP info{};
  if (GetObjectW(bitmap, sizeof(info), &info) == 0 || (info.bmBitsPixel != 24 && info.bmBitsPixel != 32)) return;
  LONG size = GetBitmapBits(bitmap, 0, nullptr);
  std::vector<BYTE> bits(static_cast<size_t>(size));
  if (size <= 0 || GetBitmapBits(bitmap, size, bits.data()) != size) return;
  size_t step = info.bmBitsPixel / 8;
  for (LONG y = 0; y < info.bmHeight; ++y) {
    BYTE* row = bits.data() + static_cast<size_t>(y) * static_cast<size_t>(info.bmWidthBytes);
    for (LONG x = 0; x < info.bmWidth; ++x) {
      BYTE* p = row + static_cast<size_t>(x) * step;
      if (RGB(p[2], p[1], p[0]) == (key & 0x00FFFFFFu)) p[0] = p[1] = p[2] = 0;
    }
  }
  SetBitmapBits(bitmap, static_cast<DWORD>(size), bits.data());
}

INT AddBitmaps(HIMAGELIST handle, INT index, HBITMAP image, HBITMAP mask, COLORREF colorKey) {
  return Lists().With(handle, -1, [&](ImageList& list) {
    std::vector<IconImage> images;
    if (!CutImages(list, image, mask, &colorKey, &images)) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return -1;
    }
    return PutImages(list, index, std::move(images));
  });
}

}  // namespace

bool MakeImageListPermanent(HIMAGELIST list) {
  return Lists().With(list, false, [](ImageList& own) {
    own.permanent = true;
    return true;
  });
}

}  // namespace platform::win32::comctl32

namespace comctl32 = platform::win32::comctl32;

extern "C" {

HIMAGELIST WINAPI ImageList_Create(INT cx, INT cy, UINT flags, INT, INT) {
  if (cx <= 0 || cy <= 0 || cx > comctl32::kLargestSide || cy > comctl32::kLargestSide) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto list = std::make_unique<comctl32::ImageList>();
  list->cx = cx;
  list->cy = cy;
  list->flags = flags;
  return comctl32::Lists().Add(std::move(list));
}

BOOL WINAPI ImageList_Destroy(HIMAGELIST list) {
  DWORD result = comctl32::Lists().Remove(list);
  if (result != ERROR_SUCCESS) {
    SetLastError(result);
    return FALSE;
  }
  return TRUE;
}

INT WINAPI ImageList_GetImageCount(HIMAGELIST list) {
  return comctl32::Lists().With(list, 0, [](comctl32::ImageList& own) { return static_cast<INT>(own.images.size()); });
}

BOOL WINAPI ImageList_SetImageCount(HIMAGELIST list, UINT count) {
  return comctl32::Lists().With(list, FALSE, [&](comctl32::ImageList& own) {
    comctl32::IconImage blank = comctl32::IconImage::Blank(own.cx, own.cy);
    if (own.Masked()) std::fill(blank.mask.begin(), blank.mask.end(), BYTE{1});
    own.images.resize(count, blank);
    return TRUE;
  });
}

INT WINAPI ImageList_Add(HIMAGELIST list, HBITMAP image, HBITMAP mask) {
  return comctl32::AddBitmaps(list, -1, image, mask, CLR_NONE);
}

INT WINAPI ImageList_AddMasked(HIMAGELIST list, HBITMAP image, COLORREF maskColor) {
  if (maskColor == CLR_DEFAULT) {
    // The top-left pixel's colour, read once for the images and for the caller's bitmap.
    std::vector<DWORD> pixels;
    LONG width = 0;
    LONG height = 0;
    WORD depth = 0;
    if (platform::win32::user32::ReadBitmapPixels(image, &width, &height, &depth, &pixels)) {
      maskColor = comctl32::ColorRefOfPixel(pixels[0]);
    }
  }
  INT first = comctl32::AddBitmaps(list, -1, image, nullptr, maskColor);
  if (first >= 0 && maskColor != CLR_NONE) comctl32::BlackenKeyColor(image, maskColor);
  return first;
}

BOOL WINAPI ImageList_Replace(HIMAGELIST list, INT index, HBITMAP image, HBITMAP mask) {
  if (index < 0) {
    SetLastError(ERROR_INVALID_INDEX);
    return FALSE;
  }
  return comctl32::AddBitmaps(list, index, image, mask, CLR_NONE) == index ? TRUE : FALSE;
}

INT WINAPI ImageList_ReplaceIcon(HIMAGELIST list, INT index, HICON icon) {
  std::shared_ptr<const platform::win32::user32::IconObject> object = platform::win32::user32::FindIcon(icon);
  if (object == nullptr) {
    SetLastError(ERROR_INVALID_CURSOR_HANDLE);
    return -1;
  }
  return comctl32::Lists().With(list, -1, [&](comctl32::ImageList& own) {
    std::vector<comctl32::IconImage> images;
    images.push_back(comctl32::ImageOfIcon(own, object->image));
    return comctl32::PutImages(own, index, std::move(images));
  });
}

BOOL WINAPI ImageList_Remove(HIMAGELIST list, INT index) {
  return comctl32::Lists().With(list, FALSE, [&](comctl32::ImageList& own) {
    if (index == -1) {
      own.images.clear();
      return TRUE;
    }
    if (!own.Holds(index)) {
      SetLastError(ERROR_INVALID_INDEX);
      return FALSE;
    }
    own.images.erase(own.images.begin() + index);
    return TRUE;
  });
}

BOOL WINAPI ImageList_Draw(HIMAGELIST list, INT index, HDC dc, INT x, INT y, UINT style) {
  return comctl32::DrawImage(list, dc, x, y, comctl32::DrawRequest{index, 0, 0, CLR_DEFAULT, CLR_DEFAULT, style});
}

BOOL WINAPI ImageList_DrawEx(HIMAGELIST list, INT index, HDC dc, INT x, INT y, INT dx, INT dy, COLORREF background,
                      COLORREF foreground, UINT style) {
  return comctl32::DrawImage(list, dc, x, y, comctl32::DrawRequest{index, dx, dy, background, foreground, style});
}

BOOL WINAPI ImageList_GetIconSize(HIMAGELIST list, INT* cx, INT* cy) {
  if (cx == nullptr || cy == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return comctl32::Lists().With(list, FALSE, [&](comctl32::ImageList& own) {
    *cx = own.cx;
    *cy = own.cy;
    return TRUE;
  });
}

BOOL WINAPI ImageList_SetIconSize(HIMAGELIST list, INT cx, INT cy) {
  if (cx <= 0 || cy <= 0 || cx > comctl32::kLargestSide || cy > comctl32::kLargestSide) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return comctl32::Lists().With(list, FALSE, [&](comctl32::ImageList& own) {
    own.cx = cx;
    own.cy = cy;
    own.images.clear();
    return TRUE;
  });
}

COLORREF WINAPI ImageList_SetBkColor(HIMAGELIST list, COLORREF color) {
  return comctl32::Lists().With(list, CLR_NONE, [&](comctl32::ImageList& own) {
    COLORREF previous = own.background;
    own.background = color;
    return previous;
  });
}

COLORREF WINAPI ImageList_GetBkColor(HIMAGELIST list) {
  return comctl32::Lists().With(list, CLR_NONE, [](comctl32::ImageList& own) { return own.background; });
}

HICON WINAPI ImageList_GetIcon(HIMAGELIST list, INT index, UINT) {
  comctl32::IconImage image;
  bool found = comctl32::Lists().With(list, false, [&](comctl32::ImageList& own) {
    if (!own.Holds(index)) {
      SetLastError(ERROR_INVALID_INDEX);
      return false;
    }
    image = own.images[static_cast<size_t>(index)];
    return true;
  });
  if (!found) return nullptr;
  POINT centre{image.width / 2, image.height / 2};
  return platform::win32::user32::NewIcon(std::move(image), true, centre);
}
}
