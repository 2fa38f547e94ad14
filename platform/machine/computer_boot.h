// Booting a simulated computer from its settings, and shutting it down.
//
// Boot, in order:
//   1. the computer's identity (name, Windows version, processor), clock speed and user token
//      (administrator or standard user) from its settings;
//   2. its installation image opened (installation_image.h): drives mapped, hive loaded; with
//      deliverables given, the install step copies them in and writes their services first;
//   3. the kernel's drivers: every kernel driver service (Type SERVICE_KERNEL_DRIVER or
//      SERVICE_FILE_SYSTEM_DRIVER) with Start SERVICE_BOOT_START, then those with
//      SERVICE_SYSTEM_START, each group in the registry's key order;
//   4. the cable to the other computer joined, when the settings name one ([cable]: boot waits up
//      to kCableJoinWait for the other computer), then the device models the settings list, in
//      their order, each made by the factory registered under its name, so that Plug and Play
//      finds their devices; the model at this computer's end of the cable takes its stream;
//   5. what is set to start with the system: the kernel driver services with SERVICE_AUTO_START
//      (the service control manager loads those on Windows), then the programs of the
//      own-process services with SERVICE_AUTO_START, then the programs of the session
//      (startup_programs.h); a start that fails is a boot failure too.
// A driver that fails to load is recorded (BootFailures) and written to the debug log, and the
// boot goes on, as Windows does for ErrorControl SERVICE_ERROR_NORMAL. A settings file naming an
// unknown device model, or an image that cannot be opened, stops the boot (ComputerBootError).
//
// Programs started with CreateProcessW run in processes of their own (program_launcher.h).
//
// Shutdown runs in reverse: the session ends and its programs are waited for, programs still
// running in processes of their own are killed, service programs
// are stopped, device models go in reverse order (a cable stream no model took is closed), drivers are unloaded in reverse load order
// (with the unload leak checks), and the hive is written to its file. One computer runs in a
// process at a time.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "computer_settings.h"
#include "install_step.h"

namespace platform::classdrv {
class DesktopMonitorHost;
class OutsideDisplayClient;
}  // namespace platform::classdrv

namespace platform::machine {

class ComputerBootError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A running device model of the computer (a bus, a host controller, a bridge): made at boot by
// its factory, stopped by its destruction at shutdown.
class DeviceModel {
 public:
  virtual ~DeviceModel() = default;
};

// Makes a model from its setting text (the value in the settings file); throws
// std::invalid_argument for a setting it cannot use.
using DeviceModelFactory = std::function<std::unique_ptr<DeviceModel>(const std::string& setting)>;

// Registers the factory of the model named `name` (the key in the settings' [devices]), in
// addition to the models built in (built_in_device_models.h); a program's own models, a test's
// for instance, register theirs when it starts (DeviceModelRegistrar).
void RegisterDeviceModel(const std::string& name, DeviceModelFactory factory);

struct DeviceModelRegistrar {
  DeviceModelRegistrar(const std::string& name, DeviceModelFactory factory) {
    RegisterDeviceModel(name, std::move(factory));
  }
};

constexpr std::chrono::seconds kCableJoinWait{60};

// For the device model at this computer's end of the cable, while its factory runs at boot: the
// joined stream of the cable its settings name (the caller owns it from then on). Throws
// std::invalid_argument when the settings name no cable, the cable's end is not `end`, or the
// stream was taken already.
int TakeCableStream(CableEnd end);

class Computer {
 public:
  // Boots the computer; `deliverables` (optional) are installed into its image first.
  explicit Computer(const ComputerSettings& settings, const std::vector<Deliverable>* deliverables = nullptr);
  ~Computer();  // shuts down when Shutdown was not called
  Computer(const Computer&) = delete;
  Computer& operator=(const Computer&) = delete;

  void Shutdown();

  const ComputerSettings& Settings() const { return settings_; }
  // "tdfoo: status 0xC0000034" for each driver that failed to load at boot, "tdsvc: error 2" for
  // each service or startup program that did not start.
  const std::vector<std::string>& BootFailures() const { return bootFailures_; }

 private:
  void LoadDriversWithStart(ULONG start);
  void JoinCableToTheOtherComputer();
  void StartDeviceModels();

  ComputerSettings settings_;
  std::vector<std::string> bootFailures_;
  std::vector<std::unique_ptr<DeviceModel>> models_;
  // The outside display client of the link's virtual displays, on this computer's desktop.
  std::unique_ptr<classdrv::DesktopMonitorHost> displayHost_;
  std::unique_ptr<classdrv::OutsideDisplayClient> displayClient_;
  bool running_ = false;
};

}  // namespace platform::machine
