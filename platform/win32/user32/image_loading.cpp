#include "image_loading.h"

#include <map>
#include <mutex>
#include <string>
#include <tuple>

#include "../../base/access_mask.h"
#include "../../base/winerror.h"
#include "../kernel32/file_api.h"
#include "../kernel32/module_resources_control.h"
#include "../kernel32/owned_handle.h"
#include "../kernel32/synchronization.h"
#include "../gdi32/gdi_objects.h"
#include "call_failure.h"
#include "cursors.h"
#include "dib_reader.h"
#include "icon_resources.h"
#include "system_colors.h"
#include "window_geometry.h"

namespace platform::win32::user32 {
namespace {

// No image file this large is read (a malformed size could ask for any amount).
constexpr LONGLONG kLargestImageFile = LONGLONG{64} << 20;

using FileHandle = platform::win32::OwnedHandle;

// The whole file; false with the file's error.
bool ReadWholeFile(LPCWSTR path, std::vector<BYTE>* bytes) {
  if (path == nullptr) return FailWith(ERROR_INVALID_PARAMETER, false);
  FileHandle file(CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
  if (!file.Valid()) return false;
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(file.Get(), &size)) return false;
  if (size.QuadPart < 0 || size.QuadPart > kLargestImageFile) return FailWith(ERROR_INVALID_DATA, false);
  bytes->resize(static_cast<size_t>(size.QuadPart));
  size_t done = 0;
  while (done < bytes->size()) {
    DWORD got = 0;
    if (!ReadFile(file.Get(), bytes->data() + done, static_cast<DWORD>(bytes->size() - done), &got, nullptr)) return false;
    if (got == 0) break;  // the file shrank while it was read
    done += got;
  }
  bytes->resize(done);
  return true;
}

// --- Bitmaps ---

bool IsBright(DWORD pixel) {
  return (pixel >> 16 & 0xFF) + (pixel >> 8 & 0xFF) + (pixel & 0xFF) >= 384;
}

HBITMAP MonochromeBitmap(const DibPixels& dib) {
  std::vector<BYTE> bits(dib.pixels.size());
  for (size_t i = 0; i < bits.size(); ++i) bits[i] = IsBright(dib.pixels[i]) ? 1 : 0;
  return NewMaskBitmap(dib.width, dib.height, bits.data());
}

HBITMAP DibSectionBitmap(const DibPixels& dib) {
  WORD depth = dib.bitCount == 24 ? 24 : 32;
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = dib.width;
  info.bmiHeader.biHeight = dib.height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = depth;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (bitmap == nullptr) return nullptr;
  size_t stride = ((static_cast<size_t>(dib.width) * depth + 31) / 32) * 4;
  for (LONG y = 0; y < dib.height; ++y) {
    BYTE* row = static_cast<BYTE*>(bits) + static_cast<size_t>(dib.height - 1 - y) * stride;
    for (LONG x = 0; x < dib.width; ++x) {
      DWORD pixel = dib.pixels[static_cast<size_t>(y) * dib.width + x];
      BYTE* p = row + static_cast<size_t>(x) * (depth / 8);
      p[0] = static_cast<BYTE>(pixel);
      p[1] = static_cast<BYTE>(pixel >> 8);
      p[2] = static_cast<BYTE>(pixel >> 16);
      if (depth == 32) p[3] = static_cast<BYTE>(pixel >> 24);
    }
  }
  return bitmap;
}

DWORD PixelOfSysColor(INT index) {
  COLORREF color = GetSysColor(index);
  return (color & 0xFFu) << 16 | (color & 0xFF00u) | (color >> 16 & 0xFFu);
}

// LR_LOADTRANSPARENT and LR_LOADMAP3DCOLORS, which change colour-table entries: images of 8 bpp
// or fewer only.
void MapTableColors(DibPixels* dib, UINT flags) {
  if (dib->bitCount > 8 || dib->pixels.empty()) return;
  DWORD first = dib->pixels[0];
  for (DWORD& pixel : dib->pixels) {
    DWORD before = pixel;
    if ((flags & LR_LOADMAP3DCOLORS) != 0) {
      if (before == 0x00808080u) pixel = PixelOfSysColor(COLOR_3DSHADOW);
      if (before == 0x00C0C0C0u) pixel = PixelOfSysColor(COLOR_3DFACE);
      if (before == 0x00DFDFDFu) pixel = PixelOfSysColor(COLOR_3DLIGHT);
    }
    if ((flags & LR_LOADTRANSPARENT) != 0 && before == first) pixel = PixelOfSysColor(COLOR_WINDOW);
  }
}

HBITMAP BitmapOfDib(DibPixels& dib, UINT flags) {
  MapTableColors(&dib, flags);
  if ((flags & LR_CREATEDIBSECTION) != 0) return DibSectionBitmap(dib);
  if (dib.bitCount == 1 || (flags & LR_MONOCHROME) != 0) return MonochromeBitmap(dib);
  return NewColorBitmap(dib.width, dib.height, dib.pixels.data());
}

HBITMAP LoadBitmapFile(LPCWSTR path, UINT flags) {
  std::vector<BYTE> bytes;
  if (!ReadWholeFile(path, &bytes)) return nullptr;
  DibPixels dib;
  if (!ReadBmpFile(bytes.data(), bytes.size(), &dib)) return FailWith(ERROR_INVALID_DATA, static_cast<HBITMAP>(nullptr));
  return BitmapOfDib(dib, flags);
}

HBITMAP LoadBitmapResource(HINSTANCE instance, LPCWSTR name, UINT flags) {
  const BYTE* bytes = nullptr;
  DWORD size = 0;
  if (!FindResourceBytes(instance, RT_BITMAP, name, &bytes, &size)) return nullptr;
  DibPixels dib;
  if (!ReadPackedDib(bytes, size, &dib)) return FailWith(ERROR_INVALID_DATA, static_cast<HBITMAP>(nullptr));
  return BitmapOfDib(dib, flags);
}

// --- Icons and cursors ---

INT SystemSide(bool isIcon, bool vertical) {
  if (isIcon) return GetSystemMetrics(vertical ? SM_CYICON : SM_CXICON);
  return GetSystemMetrics(vertical ? SM_CYCURSOR : SM_CXCURSOR);
}

// The size an image is chosen for, and the size it is made at (0: its own).
struct SizeRequest {
  LONG chooseWidth = 0;
  LONG chooseHeight = 0;
  LONG width = 0;
  LONG height = 0;
};

SizeRequest RequestOf(bool isIcon, INT cx, INT cy, UINT flags) {
  SizeRequest request;
  bool defaultSize = (flags & LR_DEFAULTSIZE) != 0;
  request.width = cx != 0 ? cx : (defaultSize ? SystemSide(isIcon, false) : 0);
  request.height = cy != 0 ? cy : (defaultSize ? SystemSide(isIcon, true) : 0);
  request.chooseWidth = request.width != 0 ? request.width : SystemSide(isIcon, false);
  request.chooseHeight = request.height != 0 ? request.height : SystemSide(isIcon, true);
  return request;
}

HICON MakeIcon(IconImage image, bool isIcon, POINT hotSpot, const SizeRequest& request, bool shared) {
  LONG width = request.width != 0 ? request.width : image.width;
  LONG height = request.height != 0 ? request.height : image.height;
  if (width != image.width || height != image.height) {
    hotSpot = POINT{hotSpot.x * width / image.width, hotSpot.y * height / image.height};
    image = ResizedImage(image, width, height);
  }
  return NewIcon(std::move(image), isIcon, hotSpot, shared);
}

bool ReadIconResource(HINSTANCE instance, LPCWSTR name, bool isIcon, const SizeRequest& request, IconImage* image,
                      POINT* hotSpot) {
  const BYTE* group = nullptr;
  DWORD groupSize = 0;
  if (!FindResourceBytes(instance, isIcon ? RT_GROUP_ICON : RT_GROUP_CURSOR, name, &group, &groupSize)) return false;
  std::vector<IconEntry> entries;
  if (!ReadGroupDirectory(group, groupSize, isIcon, &entries)) return FailWith(ERROR_INVALID_DATA, false);
  INT chosen = ChooseEntry(entries, request.chooseWidth, request.chooseHeight);
  if (chosen < 0) return FailWith(ERROR_INVALID_DATA, false);
  LPCWSTR imageName = MAKEINTRESOURCEW(entries[static_cast<size_t>(chosen)].offsetOrId);
  const BYTE* bytes = nullptr;
  DWORD size = 0;
  if (!FindResourceBytes(instance, isIcon ? RT_ICON : RT_CURSOR, imageName, &bytes, &size)) return false;
  if (!ReadResourceImage(bytes, size, isIcon, image, hotSpot)) return FailWith(ERROR_INVALID_DATA, false);
  return true;
}

bool ReadIconFileAt(LPCWSTR path, bool isIcon, const SizeRequest& request, IconImage* image, POINT* hotSpot) {
  std::vector<BYTE> bytes;
  if (!ReadWholeFile(path, &bytes)) return false;
  if (!ReadIconFile(bytes.data(), bytes.size(), isIcon, request.chooseWidth, request.chooseHeight, image, hotSpot)) {
    return FailWith(ERROR_INVALID_DATA, false);
  }
  return true;
}

// Icons loaded with LR_SHARED, by where they came from and their size.
class SharedIcons {
 public:
  using Key = std::tuple<HINSTANCE, bool, bool, std::u16string, LONG, LONG>;
  static SharedIcons& OfProcess() {
    static SharedIcons* shared = new SharedIcons;
    return *shared;
  }
  // The shared icon of `key`, made by `make` the first time.
  template <class Make>
  HICON Get(const Key& key, Make make) {
    std::lock_guard<std::mutex> guard(lock_);
    auto it = icons_.find(key);
    if (it != icons_.end()) return it->second;
    HICON icon = make();
    if (icon != nullptr) icons_[key] = icon;
    return icon;
  }

 private:
  std::mutex lock_;
  std::map<Key, HICON> icons_;
};

// A resource name as a key: "#n" for a number, upper case for a string (as names compare).
std::u16string NameKey(LPCWSTR name) {
  if (IS_INTRESOURCE(name)) {
    std::string digits = std::to_string(reinterpret_cast<ULONG_PTR>(name));
    return u"#" + std::u16string(digits.begin(), digits.end());
  }
  std::u16string key;
  for (LPCWSTR c = name; *c != 0; ++c) key.push_back(*c >= u'a' && *c <= u'z' ? static_cast<char16_t>(*c - 32) : *c);
  return key;
}

HICON LoadSystemIcon(LPCWSTR name, const SizeRequest& request) {
  if (!IS_INTRESOURCE(name)) return FailWith(ERROR_RESOURCE_NAME_NOT_FOUND, static_cast<HICON>(nullptr));
  LONG size = request.width != 0 ? request.width : request.chooseWidth;
  IconImage image;
  if (!SystemIconImage(static_cast<WORD>(reinterpret_cast<ULONG_PTR>(name)), size, &image)) {
    return FailWith(ERROR_RESOURCE_NAME_NOT_FOUND, static_cast<HICON>(nullptr));
  }
  SizeRequest square{size, size, size, size};
  return MakeIcon(std::move(image), true, POINT{size / 2, size / 2}, square, true);
}

HANDLE LoadIconOrCursor(HINSTANCE instance, LPCWSTR name, bool isIcon, INT cx, INT cy, UINT flags) {
  bool fromFile = (flags & LR_LOADFROMFILE) != 0;
  if (name == nullptr) return FailWith(ERROR_INVALID_PARAMETER, static_cast<HANDLE>(nullptr));
  if (!fromFile && instance == nullptr && !isIcon) {
    // The system cursors are shared handles of their own.
    return LoadCursorW(nullptr, name);
  }
  SizeRequest request = RequestOf(isIcon, cx, cy, flags);
  bool shared = (flags & LR_SHARED) != 0 || (!fromFile && instance == nullptr);
  auto make = [&]() -> HICON {
    if (!fromFile && instance == nullptr) return LoadSystemIcon(name, request);
    IconImage image;
    POINT hotSpot{0, 0};
    bool read = fromFile ? ReadIconFileAt(name, isIcon, request, &image, &hotSpot)
                         : ReadIconResource(instance, name, isIcon, request, &image, &hotSpot);
    return read ? MakeIcon(std::move(image), isIcon, hotSpot, request, shared) : nullptr;
  };
  if (!shared) return make();
  SharedIcons::Key key{fromFile ? nullptr : instance, isIcon, fromFile, NameKey(name), request.width, request.height};
  return SharedIcons::OfProcess().Get(key, make);
}

// --- Copies ---

HICON CopyIconImage(HICON icon, INT cx, INT cy, UINT flags) {
  std::shared_ptr<const IconObject> object = FindIcon(icon);
  if (object == nullptr) return FailWith(ERROR_INVALID_CURSOR_HANDLE, static_cast<HICON>(nullptr));
  SizeRequest request{0, 0, cx, cy};
  if ((flags & LR_DEFAULTSIZE) != 0) request = RequestOf(object->isIcon, cx, cy, flags);
  HICON copy = MakeIcon(object->image, object->isIcon, object->hotSpot, request, false);
  if (copy != nullptr && (flags & LR_COPYDELETEORG) != 0) RemoveIcon(icon);
  return copy;
}

HBITMAP CopyBitmap(HBITMAP bitmap, INT cx, INT cy, UINT flags) {
  DibPixels dib;
  if (!ReadBitmapPixels(bitmap, &dib.width, &dib.height, &dib.bitCount, &dib.pixels)) {
    return FailWith(ERROR_INVALID_HANDLE, static_cast<HBITMAP>(nullptr));
  }
  if ((cx != 0 && cx != dib.width) || (cy != 0 && cy != dib.height)) {
    // Resampled as an image without a mask.
    IconImage image;
    image.width = dib.width;
    image.height = dib.height;
    image.pixels = std::move(dib.pixels);
    image.mask.assign(image.pixels.size(), 0);
    image = ResizedImage(image, cx != 0 ? cx : dib.width, cy != 0 ? cy : dib.height);
    dib.width = image.width;
    dib.height = image.height;
    dib.pixels = std::move(image.pixels);
  }
  HBITMAP copy = BitmapOfDib(dib, flags & (LR_CREATEDIBSECTION | LR_MONOCHROME));
  if (copy != nullptr && (flags & LR_COPYDELETEORG) != 0) DeleteObject(bitmap);
  return copy;
}

}  // namespace

HCURSOR LoadModuleCursor(HINSTANCE instance, LPCWSTR name) {
  return static_cast<HCURSOR>(LoadIconOrCursor(instance, name, false, 0, 0, LR_DEFAULTSIZE | LR_SHARED));
}

}  // namespace platform::win32::user32

namespace user32 = platform::win32::user32;

extern "C" {

HANDLE WINAPI LoadImageW(HINSTANCE instance, LPCWSTR name, UINT type, INT cx, INT cy, UINT flags) {
  switch (type) {
    case IMAGE_BITMAP:
      if ((flags & LR_LOADFROMFILE) != 0) return user32::LoadBitmapFile(name, flags);
      if (instance == nullptr) return user32::FailWith(ERROR_RESOURCE_NAME_NOT_FOUND, static_cast<HANDLE>(nullptr));
      return user32::LoadBitmapResource(instance, name, flags);
    case IMAGE_ICON:
    case IMAGE_CURSOR:
      if (cx < 0 || cy < 0) return user32::FailWith(ERROR_INVALID_PARAMETER, static_cast<HANDLE>(nullptr));
      return user32::LoadIconOrCursor(instance, name, type == IMAGE_ICON, cx, cy, flags);
    default:
      return user32::FailWith(ERROR_INVALID_PARAMETER, static_cast<HANDLE>(nullptr));
  }
}

HANDLE WINAPI CopyImage(HANDLE image, UINT type, INT cx, INT cy, UINT flags) {
  if (cx < 0 || cy < 0) return user32::FailWith(ERROR_INVALID_PARAMETER, static_cast<HANDLE>(nullptr));
  switch (type) {
    case IMAGE_BITMAP:
      return user32::CopyBitmap(static_cast<HBITMAP>(image), cx, cy, flags);
    case IMAGE_ICON:
    case IMAGE_CURSOR:
      return user32::CopyIconImage(static_cast<HICON>(image), cx, cy, flags);
    default:
      return user32::FailWith(ERROR_INVALID_PARAMETER, static_cast<HANDLE>(nullptr));
  }
}

HICON WINAPI LoadIconW(HINSTANCE instance, LPCWSTR name) {
  return static_cast<HICON>(LoadImageW(instance, name, IMAGE_ICON, 0, 0, LR_DEFAULTSIZE | LR_SHARED));
}

HCURSOR WINAPI LoadCursorFromFileW(LPCWSTR path) {
  return static_cast<HCURSOR>(LoadImageW(nullptr, path, IMAGE_CURSOR, 0, 0, LR_LOADFROMFILE | LR_DEFAULTSIZE));
}

HBITMAP WINAPI LoadBitmapW(HINSTANCE instance, LPCWSTR name) {
  return static_cast<HBITMAP>(LoadImageW(instance, name, IMAGE_BITMAP, 0, 0, 0));
}

INT WINAPI LookupIconIdFromDirectoryEx(PBYTE directory, BOOL isIcon, INT cx, INT cy, UINT flags) {
  if (directory == nullptr) return user32::FailWith(ERROR_INVALID_PARAMETER, 0);
  // The directory's size is what its count makes it.
  size_t size = 6 + static_cast<size_t>(directory[4] | directory[5] << 8) * 14;
  std::vector<user32::IconEntry> entries;
  if (!user32::ReadGroupDirectory(directory, size, isIcon != FALSE, &entries)) return user32::FailWith(ERROR_INVALID_DATA, 0);
  user32::SizeRequest request = user32::RequestOf(isIcon != FALSE, cx, cy, flags | LR_DEFAULTSIZE);
  INT chosen = user32::ChooseEntry(entries, request.chooseWidth, request.chooseHeight);
  return chosen < 0 ? 0 : static_cast<INT>(entries[static_cast<size_t>(chosen)].offsetOrId);
}

INT WINAPI LookupIconIdFromDirectory(PBYTE directory, BOOL isIcon) {
  return LookupIconIdFromDirectoryEx(directory, isIcon, 0, 0, LR_DEFAULTCOLOR);
}

HICON WINAPI CreateIconFromResourceEx(PBYTE bytes, DWORD size, BOOL isIcon, DWORD, INT cx, INT cy, UINT flags) {
  user32::IconImage image;
  POINT hotSpot{0, 0};
  if (!user32::ReadResourceImage(bytes, size, isIcon != FALSE, &image, &hotSpot)) {
    return user32::FailWith(ERROR_INVALID_DATA, static_cast<HICON>(nullptr));
  }
  user32::SizeRequest request = user32::RequestOf(isIcon != FALSE, cx, cy, flags);
  return user32::MakeIcon(std::move(image), isIcon != FALSE, hotSpot, request, false);
}

HICON WINAPI CreateIconFromResource(PBYTE bytes, DWORD size, BOOL isIcon, DWORD version) {
  return CreateIconFromResourceEx(bytes, size, isIcon, version, 0, 0, LR_DEFAULTSIZE);
}
}
