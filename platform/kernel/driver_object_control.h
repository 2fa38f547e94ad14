// The platform's own controls beside the Windows interface of driver_object.h: what the platform's
// other parts, the machine layer and tests call, and no Windows driver or program sees.
#pragma once

#include <string>
#include <string_view>

#include "driver_object.h"

namespace platform::kernel {

// Creates the driver object \Driver\<serviceName>, sets its service key name and calls
// `driverEntry` with `registryPath`. Dispatch entries the driver leaves empty complete requests
// with STATUS_INVALID_DEVICE_REQUEST. On success `*driver` is the running driver; when DriverEntry
// fails, the driver object goes again and its status is returned.
NTSTATUS LoadDriver(std::u16string_view serviceName, PDRIVER_INITIALIZE driverEntry, std::u16string_view registryPath,
                    PDRIVER_OBJECT* driver);
// Calls DriverUnload and runs the leak checks, then lets the driver object go. A driver without an
// unload routine cannot be unloaded: STATUS_INVALID_DEVICE_REQUEST, and it stays loaded.
// `leaks` (optional) gets the number of leak failures reported.
NTSTATUS UnloadDriver(PDRIVER_OBJECT driver, size_t* leaks = nullptr);

// The checks for what a module's code still holds when the module goes (pool, DMA adapters and
// common buffers): each reports one verifier failure per thing held, naming `driverName`, and
// returns how many it reported. The pool's check is always there; other parts of the platform add
// theirs when they are loaded.
using ModuleLeakCheck = size_t (*)(const void* addressInModule, const std::string& driverName);
void AddModuleLeakCheck(ModuleLeakCheck check);
// Runs every module leak check for the module that holds `addressInModule`.
size_t ReportModuleLeaks(const void* addressInModule, const std::string& driverName);

// The driver whose code the calling thread runs (null outside any driver).
PDRIVER_OBJECT CurrentDriver();

// Marks the calling thread as running `driver`'s code for the scope's life.
class DriverScope {
 public:
  explicit DriverScope(PDRIVER_OBJECT driver);
  ~DriverScope();
  DriverScope(const DriverScope&) = delete;
  DriverScope& operator=(const DriverScope&) = delete;

 private:
  PDRIVER_OBJECT previous_;
};

// The driver's name for messages ("tdbus").
std::string DriverNameOf(const DRIVER_OBJECT* driver);

}  // namespace platform::kernel
