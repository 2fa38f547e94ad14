// The platform's own controls beside the Windows interface of file_info.h: what tests call, and no
// Windows program sees.
#pragma once

#include "file_info.h"

namespace platform::win32::shell32 {

// How many SHGetFileInfoW calls this process has made, so that a test can see what a cache spared.
ULONG FileInfoCallCount();

}  // namespace platform::win32::shell32
