#include "list_view_images.h"

#include <algorithm>

#include "image_list.h"

namespace platform::win32::comctl32 {

SIZE ImageListSize(HIMAGELIST list) {
  INT cx = 0;
  INT cy = 0;
  if (list == nullptr || !ImageList_GetIconSize(list, &cx, &cy)) return SIZE{0, 0};
  return SIZE{cx, cy};
}

void DrawListImage(HIMAGELIST list, int index, HDC dc, const RECT& box, bool selected) {
  if (list == nullptr || index < 0 || index >= ImageList_GetImageCount(list)) return;
  SIZE size = ImageListSize(list);
  INT x = box.left + (box.right - box.left - size.cx) / 2;
  INT y = box.top + (box.bottom - box.top - size.cy) / 2;
  ImageList_Draw(list, index, dc, x, y, selected ? ILD_SELECTED : ILD_NORMAL);
}

void ReleaseImageLists(const std::array<HIMAGELIST, 4>& lists, bool shared) {
  if (shared) return;
  for (size_t i = 0; i < lists.size(); ++i) {
    // One list may serve several uses; it is destroyed once.
    bool seenBefore = std::find(lists.begin(), lists.begin() + static_cast<std::ptrdiff_t>(i), lists[i]) !=
                      lists.begin() + static_cast<std::ptrdiff_t>(i);
    if (lists[i] != nullptr && !seenBefore) ImageList_Destroy(lists[i]);
  }
}

}  // namespace platform::win32::comctl32
