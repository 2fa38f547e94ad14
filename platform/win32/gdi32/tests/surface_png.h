// Tests look at what they drew: a pixel surface written as an RGB PNG file.
#pragma once

#include <string>

#include "platform/win32/gdi32/pixel_surface.h"

namespace platform::win32::gdi32::testing {

// False when the file cannot be written.
bool WriteSurfacePng(const PixelSurface& surface, const std::string& path);

}  // namespace platform::win32::gdi32::testing
