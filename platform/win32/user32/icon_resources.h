// Icons and cursors as ICO and CUR files and as module resources hold them, read into
// IconImages within the bytes given (nothing here trusts a size or offset it reads).
//
// An ICO or CUR file: a 6-byte header (0, type 1 for icons or 2 for cursors, the count) and
// 16-byte entries (width and height, 0 meaning 256; colours; 0; planes, or a cursor's hot spot x;
// bit count, or a cursor's hot spot y; the image's size and its offset in the file), each image a
// DIB with its AND mask (dib_reader.h). A resource group (RT_GROUP_ICON, RT_GROUP_CURSOR) has the
// same header and 14-byte entries ending in the RT_ICON / RT_CURSOR id of the image (a cursor
// entry's width and height are WORDs, the height twice the image's); an RT_CURSOR image starts
// with its hot spot (two WORDs) before the DIB. Images stored as PNG are not read (not chosen).
//
// Choosing for a size: the image whose size is nearest (the larger one on a tie), then the
// deepest.
#pragma once

#include <vector>

#include "icon_image.h"

namespace platform::win32::user32 {

struct IconEntry {
  LONG width = 0;
  LONG height = 0;
  WORD bitCount = 0;  // 0 when the file does not say and the image is not a DIB
  POINT hotSpot{0, 0};
  DWORD bytes = 0;
  DWORD offsetOrId = 0;  // the image's offset in a file, its resource id in a group
};

// The entries of an ICO (isIcon) or CUR file, each image inside the file; false for a malformed
// directory or one of the other kind.
bool ReadFileDirectory(const BYTE* bytes, size_t size, bool isIcon, std::vector<IconEntry>* entries);
// The entries of an RT_GROUP_ICON (isIcon) or RT_GROUP_CURSOR resource.
bool ReadGroupDirectory(const BYTE* bytes, size_t size, bool isIcon, std::vector<IconEntry>* entries);
// The index of the entry best for `width` x `height`; -1 when none is usable.
INT ChooseEntry(const std::vector<IconEntry>& entries, LONG width, LONG height);

// An RT_ICON image (a DIB with its mask) or RT_CURSOR image (hot spot, then the DIB).
bool ReadResourceImage(const BYTE* bytes, size_t size, bool isIcon, IconImage* image, POINT* hotSpot);
// The image of an ICO or CUR file best for the size, at its own size; its hot spot from the
// file's entry (a cursor's) or its centre (an icon's).
bool ReadIconFile(const BYTE* bytes, size_t size, bool isIcon, LONG width, LONG height, IconImage* image,
                  POINT* hotSpot);

}  // namespace platform::win32::user32
