// The data object the shell offers for files dragged out of a folder window: the files as
// CF_HDROP, and as file descriptors (shell_data_formats.h) with their attributes, times and
// sizes and their bytes as "FileContents" by index (a stream, or an HGLOBAL when only that is
// asked), so that a target can take either the paths or the contents.
#pragma once

#include <string>
#include <vector>

#include "../ole32/data_object.h"

namespace platform::win32::shell32 {

// A new object (one reference) for `paths` (full Windows paths of existing files); null when one
// of them cannot be read.
IDataObject* CreateFileDragData(const std::vector<std::u16string>& paths);

}  // namespace platform::win32::shell32
