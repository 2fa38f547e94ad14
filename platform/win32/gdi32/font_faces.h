// Which font file draws a face name: a fixed table of the face names programs ask for, each
// mapped to a DejaVu family (fonts-dejavu-core), bold and italic choosing the family's matching
// file. An unknown name draws with DejaVu Sans.
#pragma once

#include <string>

#include "../../base/windows_types.h"

namespace platform::win32::gdi32 {

struct FaceChoice {
  std::string file;         // the font file's full path
  std::u16string faceName;  // what GetTextFaceW reports: the name asked for, when the table knows it
};

// `name` is a face name of at most LF_FACESIZE characters, null-terminated (empty: the default).
FaceChoice ChooseFace(const WCHAR* name, bool bold, bool italic);

}  // namespace platform::win32::gdi32
