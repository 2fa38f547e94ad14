// The clipboard format ids of the shell's formats (shell_data_formats.h), registered by name
// with RegisterClipboardFormatW, the same in every program of the computer.
#pragma once

#include "../ole32/data_object.h"

namespace platform::win32::shell32 {

CLIPFORMAT FileDescriptorFormat();       // "FileGroupDescriptorW"
CLIPFORMAT FileContentsFormat();         // "FileContents"
CLIPFORMAT PreferredDropEffectFormat();  // "Preferred DropEffect"

}  // namespace platform::win32::shell32
