// How the list view uses its image lists: their icon size, drawing one image centred in a box,
// and letting go of them when the list is destroyed.
#pragma once

#include <array>

#include "list_view.h"

namespace platform::win32::comctl32 {

// The size of the list's images; 0 x 0 for no list.
SIZE ImageListSize(HIMAGELIST list);

// Draws image `index` of `list` centred in `box` (nothing for no list or a negative index),
// blended with the highlight when `selected`.
void DrawListImage(HIMAGELIST list, int index, HDC dc, const RECT& box, bool selected);

// At the list's destruction: destroys its image lists, each once, unless they are shared
// (LVS_SHAREIMAGELISTS).
void ReleaseImageLists(const std::array<HIMAGELIST, 4>& lists, bool shared);

}  // namespace platform::win32::comctl32
