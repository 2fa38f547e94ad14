// The bytes of an image file, from a file by its Windows path or from an IStream, whole.
#pragma once

#include <vector>

#include "gdiplus_flat.h"

namespace platform::win32::gdiplus {

// The largest image file read (a larger one answers OutOfMemory).
constexpr ULONGLONG kLargestImageFile = ULONGLONG{1} << 28;

// FileNotFound when the file cannot be opened or read.
Gdiplus::Status ReadImageFile(const WCHAR* path, std::vector<BYTE>* bytes);
// From the stream's position to its end; InvalidParameter when a read fails.
Gdiplus::Status ReadImageStream(IStream* stream, std::vector<BYTE>* bytes);

}  // namespace platform::win32::gdiplus
