// Installing the system into a computer's image, as a Windows setup would: the built deliverables
// are copied under their Windows names and their services are entered in the registry.
//
// The build lists its deliverables in a manifest (cmake/deliverables.cmake writes
// deliverables.manifest in the build folder), one per line:
//   kernel_driver <image> <boot|system|auto|demand> <built file>
//   export_driver <image> - <built file>
//   library <image> - <built file>
//   hardware_id <image> - <hardware id>
// The built file is the rest of the line. A kernel driver is copied to
// \SystemRoot\System32\drivers\<image> and gets the service key named after the image (without
// ".sys") with Type SERVICE_KERNEL_DRIVER, its Start, ErrorControl SERVICE_ERROR_NORMAL and
// ImagePath "\SystemRoot\System32\drivers\<image>". An export driver is only copied there: it is
// loaded for its importers and has no service of its own. A library (a user-mode DLL,
// "tdftapix.dll") is copied into the program folder "<system drive>\Program Files\TD\", where
// the programs that load it by name live.
//
// A hardware_id line names a Plug and Play ID ("PCI\VEN_10B5&DEV_3381") that the kernel driver
// of an earlier line serves, as a driver package's INF lists the IDs of its models. The install
// writes it into the installed-driver table (platform/kernel/pnp_driver_install.h) with the
// driver's service, so that a device reporting that ID gets the driver when it appears. An ID is
// printable ASCII without spaces or commas, its parts separated by single backslashes.
//   class_filter <image> <above|below> <setup class GUID>
// enters the kernel driver of an earlier line as an upper filter of the setup class ("{4d36e96b-
// e325-11ce-bfc1-08002be10318}", the Keyboard class): above the class's own driver (last in the
// class's UpperFilters) or below it (first), as a filter's INF asks.
//   parameter <image> <dword|sz> <name>=<value>
// writes a value into the kernel driver's Services\<name>\Parameters key at install.
//   processor <image> - <x86|x64>
// limits the kernel driver to computers of the processors its lines name (each line one): the
// build's deliverable set per processor kind. Others skip it.
//   root_device <image> - <hardware id>
// has setup create a root-enumerated device node with that hardware ID for the kernel driver
// (setup_root_devices.h), as a virtual device's package does; the ID is entered for the driver as
// a hardware_id line's is, and the device appears at every boot.
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "../base/ntstatus.h"
#include "../base/windows_types.h"
#include "../kernel/registry_types.h"

namespace platform::machine {

class InstallError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct Deliverable {
  enum class Kind { KernelDriver, ExportDriver, Library };
  Kind kind = Kind::KernelDriver;
  std::string image;  // Windows file name, "tdbus.sys", "tdftapix.dll"
  ULONG start = SERVICE_DEMAND_START;
  std::filesystem::path builtFile;
  std::vector<std::u16string> hardwareIds;  // kernel drivers: the Plug and Play IDs it serves
  struct ClassFilter {
    std::u16string setupClass;  // "{...}"
    bool aboveClassDriver = true;
  };
  std::vector<ClassFilter> classFilters{};
  struct Parameter {
    std::u16string name;
    ULONG type = REG_DWORD;  // REG_DWORD or REG_SZ
    ULONG number = 0;
    std::u16string text;
  };
  std::vector<Parameter> parameters{};
  std::vector<bool> forX64{};  // the processors it is for (true: x64, false: x86); empty: every one
  std::vector<std::u16string> rootDevices{};  // hardware IDs of the root-enumerated nodes setup creates
};

// Throws InstallError for a manifest that cannot be read or a line that is not a deliverable.
std::vector<Deliverable> ReadDeliverablesManifest(const std::filesystem::path& manifest);

// Copies the deliverables into the computer's image (through the drive map, so the image must be
// open) and writes their services and installed-driver entries, then flushes the hive. Throws InstallError when a file cannot
// be copied or the registry refuses an entry.
void InstallDeliverables(const std::vector<Deliverable>& deliverables);

// One service key \Registry\Machine\System\CurrentControlSet\Services\<name>.
struct ServiceEntry {
  std::u16string name;
  ULONG type = SERVICE_KERNEL_DRIVER;
  ULONG start = SERVICE_DEMAND_START;
  ULONG errorControl = SERVICE_ERROR_NORMAL;
  std::u16string imagePath;  // REG_EXPAND_SZ; empty: no ImagePath value
};

// Creates or updates the service key (and the keys above it) with Type, Start, ErrorControl and
// ImagePath; an existing key keeps its other values and subkeys (Parameters).
NTSTATUS WriteServiceEntry(const ServiceEntry& entry);

}  // namespace platform::machine
