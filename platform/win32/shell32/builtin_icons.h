// The shell's own icons: the images shell32.dll carries for the common kinds of item. A file type's
// DefaultIcon names one as "%SystemRoot%\System32\shell32.dll,<index>".
#pragma once

#include <cstdint>
#include <vector>

namespace platform::win32::shell32 {

// Programs show folders and drives by these numbers. Numbers between them that name no icon here
// (kinds of drive nobody shows) draw the unknown file's page.
enum BuiltinIcon : int {
  kUnknownFileIcon = 0,  // a file of a type nobody registered
  kDocumentIcon = 1,     // a registered document type without an icon of its own
  kApplicationIcon = 2,
  kFolderIcon = 3,
  kTextDocumentIcon = 4,
  kRemovableDriveIcon = 7,
  kFixedDriveIcon = 8,
  kCdDriveIcon = 11,
};
constexpr int kBuiltinIconCount = 12;

// The icon's image at size x size pixels: 0xAARRGGBB words, rows top down, alpha 0 where the
// icon is transparent and 0xFF elsewhere. An index outside the set is the unknown file's.
std::vector<uint32_t> BuiltinIconPixels(int index, int size);

}  // namespace platform::win32::shell32
