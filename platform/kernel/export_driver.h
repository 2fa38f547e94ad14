// Kernel images and the export drivers they import.
//
// An export driver is a kernel image that only exports functions for other drivers (it has no
// driver object and no devices). Windows loads it when it loads a driver that imports it: from
// \SystemRoot\System32\drivers, once however many drivers import it, before its first importer,
// calling its DllInitialize with the registry path
// \Registry\Machine\System\CurrentControlSet\Services\<image name without .sys>; it unloads it
// after its last importer went, calling its DllUnload.
//
// Here an image is an ELF shared object. An importer is linked against the export driver, whose
// shared-object name is its image name ("usbdevcore.sys"), so the importer's needed list names it
// (export_driver_imports.h). Opening an image first opens each export driver it names from the
// computer's image (RTLD_LOCAL, as every kernel image), then the importer itself: the dynamic
// linker finds the needed name among the loaded objects by that shared-object name and binds the
// importer's calls to the export driver that came from the image, never to a copy elsewhere.
// No image's symbols are made global, so two drivers never see each other's functions.
//
// When an export driver goes, the module leak checks of the driver unload run for its code (pool,
// DMA): a leak is a verifier failure, and an image that leaked is kept mapped, since what it holds
// may still point into its code.
#pragma once

#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "../base/ntstatus.h"

namespace platform::kernel {

struct KernelImage {
  void* handle = nullptr;            // dlopen handle
  std::vector<std::string> imports;  // export drivers held for it, lower-case image names
};

// Opens `hostFile` after loading the export drivers it imports. STATUS_OBJECT_NAME_NOT_FOUND when
// the file (or an imported image) is missing, STATUS_INVALID_IMAGE_FORMAT when it is no image,
// STATUS_DRIVER_ENTRYPOINT_NOT_FOUND when an import cannot be bound, or the status of a failing
// DllInitialize (that export driver is unloaded again). On failure nothing stays loaded.
NTSTATUS OpenKernelImage(const std::filesystem::path& hostFile, KernelImage* image);
// Closes the image (unless `keepMapped`) and lets go of its export drivers.
void CloseKernelImage(KernelImage* image, bool keepMapped);

// The export drivers loaded now, lower-case image names in load order.
std::vector<std::string> LoadedExportDrivers();

// The lock that loads and unloads of kernel images run under; a DriverEntry may load another
// driver on the same thread.
std::unique_lock<std::recursive_mutex> LockKernelImages();

}  // namespace platform::kernel
