#include "computer_boot.h"

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <map>
#include <mutex>

#include "../base/debug_log.h"
#include "../base/platform_clock.h"
#include "../base/utf16_text.h"
#include "../classdrv/display_client/desktop_monitor_host.h"
#include "../classdrv/display_client/outside_display_client.h"
#include "../kernel/access_token_control.h"
#include "../kernel/driver_loader.h"
#include "../kernel/registry_hive.h"
#include "../kernel/rtl_version_control.h"
#include "built_in_device_models.h"
#include "cable_endpoint.h"
#include "installation_image.h"
#include "program_launcher.h"
#include "setup_root_devices.h"
#include "startup_programs.h"
#include "../win32/advapi32/service_database.h"
#include "../win32/advapi32/service_processes.h"
#include "../win32/kernel32/system_information_control.h"
#include "../win32/user32/desktop_parameters.h"
#include "../win32/user32/display_model.h"

namespace platform::machine {
namespace {

namespace registry = kernel::registry;

struct ModelFactories {
  std::mutex lock;
  std::map<std::string, DeviceModelFactory> byName;
};

ModelFactories& Factories() {
  static ModelFactories* factories = [] {
    auto* f = new ModelFactories();
    f->byName = BuiltInDeviceModels();
    return f;
  }();
  return *factories;
}

std::atomic<bool> computerRunning{false};

// The joined cable of the running computer until its model takes it.
struct CableStream {
  std::mutex lock;
  int fd = -1;
  CableEnd end = CableEnd::None;
};

CableStream& TheCableStream() {
  static CableStream stream;
  return stream;
}

void CloseUntakenCableStream() {
  CableStream& c = TheCableStream();
  std::lock_guard<std::mutex> guard(c.lock);
  if (c.fd >= 0) ::close(c.fd);
  c.fd = -1;
  c.end = CableEnd::None;
}

std::string StatusText(NTSTATUS status) {
  char text[16];
  std::snprintf(text, sizeof(text), "0x%08X", static_cast<unsigned>(status));
  return text;
}

void ApplyIdentity(const ComputerSettings& s) {
  // A 32-bit kernel is x86 Windows; the x64 computer's kernel, drivers and programs are the 64-bit
  // build's.
  if (s.x64 && sizeof(void*) == 4)
    throw ComputerBootError("computer " + s.name + ": an x64 computer boots the 64-bit build, not this x86 one");
  win32::ComputerIdentity identity;
  identity.name = WidenUtf8(s.name);
  identity.windowsMajor = s.windowsMajor;
  identity.windowsMinor = s.windowsMinor;
  identity.x64 = s.x64;
  try {
    win32::SetComputerIdentity(identity);
  } catch (const std::invalid_argument& e) {
    throw ComputerBootError(std::string("computer ") + s.name + ": " + e.what());
  }
  PlatformClock::SetTimeScale(s.timeScale);
  win32::user32::DesktopParameters::OfComputer().Reset(s.desktop);
  kernel::SetWindowsVersion(static_cast<ULONG>(s.windowsMajor), static_cast<ULONG>(s.windowsMinor));
  kernel::SetProcessUserIsAdministrator(s.administrator);
  kernel::SetComputerUserName(identity.userName);
}

bool ReadDword(const registry::Key& key, std::u16string_view name, ULONG* value) {
  registry::Value v;
  if (!NT_SUCCESS(registry::QueryValue(key, name, &v)) || v.type != REG_DWORD || v.data.size() != sizeof(ULONG))
    return false;
  *value = static_cast<ULONG>(v.data[0] | v.data[1] << 8 | v.data[2] << 16 | static_cast<ULONG>(v.data[3]) << 24);
  return true;
}

// The kernel driver services with Start `start`, in key order.
std::vector<std::u16string> DriverServicesWithStart(ULONG start) {
  registry::Key services;
  std::vector<std::u16string> names;
  if (!NT_SUCCESS(registry::OpenKey(registry::RootKey(), u"Machine\\System\\CurrentControlSet\\Services", &services)))
    return names;
  registry::SubkeyInfo info;
  for (ULONG i = 0; NT_SUCCESS(registry::EnumerateSubkey(services, i, &info)); ++i) {
    registry::Key service;
    ULONG type = 0, serviceStart = 0;
    if (!NT_SUCCESS(registry::OpenKey(services, info.name, &service))) continue;
    if (!ReadDword(service, u"Type", &type) || !ReadDword(service, u"Start", &serviceStart)) continue;
    if ((type == SERVICE_KERNEL_DRIVER || type == SERVICE_FILE_SYSTEM_DRIVER) && serviceStart == start)
      names.push_back(info.name);
  }
  return names;
}

}  // namespace

int TakeCableStream(CableEnd end) {
  CableStream& c = TheCableStream();
  std::lock_guard<std::mutex> guard(c.lock);
  const char* wanted = end == CableEnd::Host ? "host" : "device";
  if (c.end == CableEnd::None) throw std::invalid_argument(std::string("the settings name no cable for its ") + wanted + " end");
  if (c.end != end) throw std::invalid_argument(std::string("this computer is not at the cable's ") + wanted + " end");
  if (c.fd < 0) throw std::invalid_argument("the cable was taken by another device model");
  int fd = c.fd;
  c.fd = -1;
  return fd;
}

void RegisterDeviceModel(const std::string& name, DeviceModelFactory factory) {
  ModelFactories& f = Factories();
  std::lock_guard<std::mutex> guard(f.lock);
  f.byName[name] = std::move(factory);
}

Computer::Computer(const ComputerSettings& settings, const std::vector<Deliverable>* deliverables) : settings_(settings) {
  if (computerRunning.exchange(true)) throw ComputerBootError("a computer is running in this process already");
  try {
    ApplyIdentity(settings_);
    OpenInstallationImage(settings_);
    // After the image's registry hive is loaded: the monitors' device nodes go into it.
    win32::user32::DisplayModel::OfComputer().Reset(settings_.display);
    if (deliverables != nullptr) InstallDeliverables(*deliverables);
  } catch (const std::runtime_error& e) {
    computerRunning = false;
    throw ComputerBootError(std::string("computer ") + settings_.name + " cannot boot: " + e.what());
  }
  running_ = true;
  displayHost_ = std::make_unique<classdrv::DesktopMonitorHost>();
  displayClient_ = std::make_unique<classdrv::OutsideDisplayClient>(*displayHost_);
  InstallProgramLauncher();
  LoadDriversWithStart(SERVICE_BOOT_START);
  LoadDriversWithStart(SERVICE_SYSTEM_START);
  try {
    JoinCableToTheOtherComputer();
    StartDeviceModels();
  } catch (...) {
    Shutdown();
    throw;
  }
  LoadDriversWithStart(SERVICE_AUTO_START);
  for (const std::string& failure : win32::services::StartAutoStartServices()) {
    bootFailures_.push_back(failure);
    DebugLog::Write("boot: service " + failure + "\n");
  }
  for (const std::string& failure : StartStartupPrograms()) {
    bootFailures_.push_back(failure);
    DebugLog::Write("boot: program " + failure + "\n");
  }
}

Computer::~Computer() { Shutdown(); }

void Computer::LoadDriversWithStart(ULONG start) {
  for (const std::u16string& name : DriverServicesWithStart(start)) {
    NTSTATUS status = kernel::LoadServiceDriver(std::u16string(kernel::kServicesKeyPath) + name, nullptr);
    if (NT_SUCCESS(status) || status == STATUS_IMAGE_ALREADY_LOADED) continue;
    std::string failure = NarrowUtf16(name) + ": status " + StatusText(status);
    bootFailures_.push_back(failure);
    DebugLog::Write("boot: driver " + failure + "\n");
  }
}

void Computer::JoinCableToTheOtherComputer() {
  if (settings_.cable.end == CableEnd::None) return;
  int fd = -1;
  try {
    fd = JoinCable(settings_.cable, kCableJoinWait);
  } catch (const std::runtime_error& e) {
    throw ComputerBootError("computer " + settings_.name + ": " + e.what());
  }
  CableStream& c = TheCableStream();
  std::lock_guard<std::mutex> guard(c.lock);
  c.fd = fd;
  c.end = settings_.cable.end;
}

void Computer::StartDeviceModels() {
  // The root enumerator reports the nodes setup created before the models' devices appear.
  auto setupDevices = std::make_unique<SetupRootDevices>();
  for (const std::string& failure : setupDevices->Failures()) {
    bootFailures_.push_back(failure);
    DebugLog::Write("boot: device " + failure + "\n");
  }
  models_.push_back(std::move(setupDevices));
  for (const auto& [name, setting] : settings_.devices) {
    DeviceModelFactory factory;
    {
      ModelFactories& f = Factories();
      std::lock_guard<std::mutex> guard(f.lock);
      auto it = f.byName.find(name);
      if (it != f.byName.end()) factory = it->second;
    }
    if (!factory) throw ComputerBootError("computer " + settings_.name + ": unknown device model '" + name + "'");
    try {
      models_.push_back(factory(setting));
    } catch (const std::invalid_argument& e) {
      throw ComputerBootError("computer " + settings_.name + ": device " + name + ": " + e.what());
    }
  }
}

void Computer::Shutdown() {
  if (!running_) return;
  running_ = false;
  EndStartupPrograms();
  // The services hear of the shutdown before the programs still running are ended: their
  // processes are among them.
  win32::services::StopServicePrograms();
  EndRunningPrograms();
  // The display client lets go of the slots it serves while their devices are still there.
  displayClient_.reset();
  displayHost_.reset();
  while (!models_.empty()) models_.pop_back();
  CloseUntakenCableStream();
  std::vector<std::u16string> drivers = kernel::LoadedServiceDrivers();
  for (auto it = drivers.rbegin(); it != drivers.rend(); ++it)
    kernel::UnloadServiceDriver(std::u16string(kernel::kServicesKeyPath) + *it);
  NTSTATUS status = registry::FlushHive();
  if (!NT_SUCCESS(status)) DebugLog::Write("shutdown: the registry hive was not written, status " + StatusText(status) + "\n");
  computerRunning = false;
}

}  // namespace platform::machine
