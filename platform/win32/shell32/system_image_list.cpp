#include "system_image_list.h"

#include <mutex>
#include <utility>

#include "../kernel32/builtin_modules.h"
#include "../user32/icons.h"
#include "builtin_icons.h"

namespace platform::win32::shell32 {
namespace {

constexpr LONG kLargeSize = 32;
constexpr LONG kSmallSize = 16;

struct SystemLists {
  std::mutex lock;
  HIMAGELIST large = nullptr;
  HIMAGELIST small = nullptr;
};

SystemLists& Lists() {
  static SystemLists lists;
  return lists;
}

HICON BuiltinIcon(int builtinIcon, LONG size) {
  user32::IconImage image;
  image.width = size;
  image.height = size;
  for (uint32_t pixel : BuiltinIconPixels(builtinIcon, size)) image.pixels.push_back(pixel);
  image.mask = user32::MaskOfAlpha(image.pixels);
  image.alpha = true;
  return user32::NewIcon(std::move(image), true, POINT{0, 0});
}

int AppendIcon(HIMAGELIST list, int builtinIcon, LONG size) {
  HICON icon = BuiltinIcon(builtinIcon, size);
  if (icon == nullptr) return -1;
  int index = ImageList_ReplaceIcon(list, -1, icon);
  DestroyIcon(icon);
  return index;
}

// Each icon of the shell's set at its own number in both lists.
bool PutTheShellsSet(SystemLists& lists) {
  for (int icon = 0; icon < kBuiltinIconCount; ++icon) {
    if (AppendIcon(lists.large, icon, kLargeSize) != icon || AppendIcon(lists.small, icon, kSmallSize) != icon)
      return false;
  }
  return true;
}

bool EnsureLists(SystemLists& lists) {
  if (lists.large != nullptr) return true;
  lists.large = ImageList_Create(kLargeSize, kLargeSize, ILC_COLOR32 | ILC_MASK, kBuiltinIconCount, 8);
  lists.small = ImageList_Create(kSmallSize, kSmallSize, ILC_COLOR32 | ILC_MASK, kBuiltinIconCount, 8);
  if (lists.large != nullptr && lists.small != nullptr && PutTheShellsSet(lists)) return true;
  for (HIMAGELIST* list : {&lists.large, &lists.small}) {
    if (*list != nullptr) ImageList_Destroy(*list);
    *list = nullptr;
  }
  return false;
}

// An export as GetProcAddress hands it out (through an object pointer, as a symbol's address is).
template <typename Function>
FARPROC Export(Function* function) {
  return reinterpret_cast<FARPROC>(reinterpret_cast<void*>(function));
}

// Both functions are unnamed exports of the built-in shell32.dll.
[[maybe_unused]] const bool kOrdinalsRegistered = [] {
  RegisterBuiltinOrdinal(u"shell32.dll", kFileIconInitOrdinal, Export(&FileIconInit));
  RegisterBuiltinOrdinal(u"shell32.dll", kShellGetImageListsOrdinal, Export(&Shell_GetImageLists));
  return true;
}();

}  // namespace

int SystemImageIndex(int builtinIcon) {
  SystemLists& lists = Lists();
  std::lock_guard<std::mutex> guard(lists.lock);
  if (!EnsureLists(lists)) return -1;
  return builtinIcon >= 0 && builtinIcon < kBuiltinIconCount ? builtinIcon : kUnknownFileIcon;
}

HIMAGELIST SystemImageList(bool small) {
  SystemLists& lists = Lists();
  std::lock_guard<std::mutex> guard(lists.lock);
  if (!EnsureLists(lists)) return nullptr;
  return small ? lists.small : lists.large;
}

}  // namespace platform::win32::shell32

using namespace platform::win32::shell32;

extern "C" {

BOOL WINAPI FileIconInit(BOOL) { return SystemImageList(false) != nullptr && SystemImageList(true) != nullptr; }

BOOL WINAPI Shell_GetImageLists(HIMAGELIST* phiml, HIMAGELIST* phimlSmall) {
  HIMAGELIST large = SystemImageList(false);
  HIMAGELIST small = SystemImageList(true);
  if (large == nullptr || small == nullptr) return FALSE;
  if (phiml != nullptr) *phiml = large;
  if (phimlSmall != nullptr) *phimlSmall = small;
  return TRUE;
}

}  // extern "C"
