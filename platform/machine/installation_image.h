// The installation image of a simulated computer: the folder that holds its drives (each drive a
// folder of the image, as the settings file maps them), the deliverables installed under their
// Windows names in those drives, and the registry hive file <image>/registry.hive. The hive file
// lies beside the drives, not on one, so no program reaches it through its file calls (Windows
// keeps its hives open for itself alike).
#pragma once

#include <filesystem>
#include <stdexcept>

#include "computer_settings.h"

namespace platform::machine {

class ImageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

std::filesystem::path HiveFileOf(const std::filesystem::path& image);

// Makes the image the running computer's: creates its drive folders and its Windows folder tree
// when missing, maps the drives, connects the kernel's loader to them, and loads the hive from its
// file; a new image gets a hive holding only the default file types (default_file_types.h),
// written to its file at once. A hive file that cannot be read whole is an ImageError: the computer does not start on a hive it would overwrite.
void OpenInstallationImage(const ComputerSettings& settings);

// Points the kernel's service loader at the computer's files: \SystemRoot is the computer's
// Windows folder (from its identity) and every Windows path goes through the drive map, so a
// driver image is the file of the image that kernel32 would open under that path.
void ConnectKernelToDriveMap();

}  // namespace platform::machine
