#include "list_view_images.h"

namespace platform::win32::comctl32 {

SIZE ImageListSize(HIMAGELIST list) {
  if (list == nullptr) return SIZE{0, 0};
  return SIZE{0, 0};
}

void DrawListImage(HIMAGELIST list, int index, HDC dc, const RECT& box, bool selected) {
  (void)list;
  (void)index;
  (void)dc;
  (void)box;
  (void)selected;
}

void ReleaseImageLists(const std::array<HIMAGELIST, 4>& lists, bool shared) {
  (void)lists;
  (void)shared;
}

}  // namespace platform::win32::comctl32
