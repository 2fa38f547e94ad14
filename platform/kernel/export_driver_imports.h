// Which export drivers a driver image imports. A kernel image names the images whose functions it
// calls in its import table; our images are ELF shared objects, so an image's imports are the
// entries of its dynamic section's needed list that end in ".sys" (an export driver links as
// "usbdevcore.sys", its file and shared-object name). The other entries (the platform's own
// libraries) are no kernel images.
//
// The file comes from the computer's image and is read defensively: every offset is checked
// against the file's size, and a file that is no ELF shared object of the kernel's own processor
// (64-bit for x64, 32-bit for x86) is refused.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "../base/ntstatus.h"

namespace platform::kernel {

// The names of the ".sys" images `image` imports, as written in the image, in its order.
// STATUS_OBJECT_NAME_NOT_FOUND when the file cannot be read, STATUS_INVALID_IMAGE_FORMAT when it
// is not a well-formed ELF image of the kernel's processor.
NTSTATUS ReadImageImports(const std::filesystem::path& image, std::vector<std::string>* imports);
// The same for an image's bytes.
NTSTATUS ParseImageImports(std::string_view bytes, std::vector<std::string>* imports);

}  // namespace platform::kernel
