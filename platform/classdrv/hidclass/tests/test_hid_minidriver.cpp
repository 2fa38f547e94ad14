#include "platform/classdrv/hidclass/tests/test_hid_minidriver.h"

#include <chrono>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

#include <hidport.h>

#include "platform/classdrv/hidparse/tests/hid_test_descriptors.h"
#include "platform/kernel/device_object_control.h"
#include "platform/kernel/driver_object_control.h"
#include "platform/kernel/pnp_driver_install.h"
#include "platform/kernel/pnp_manager_control.h"
#include "testkit/forward_and_wait.h"

namespace hid_minidriver {
namespace {

struct MiniExtension {
  ULONG started;
};

struct State {
  std::mutex lock;
  PDRIVER_OBJECT driver = nullptr;
  std::vector<std::string> log;
  std::deque<PIRP> reads;
  std::deque<std::vector<UCHAR>> reports;
  std::map<UCHAR, std::vector<UCHAR>> features;
  std::vector<std::vector<UCHAR>> outputs;
  std::vector<UCHAR> descriptor;
};

State& S() {
  static State state;
  return state;
}

void Log(const std::string& entry) {
  std::lock_guard<std::mutex> guard(S().lock);
  S().log.push_back(entry);
}

PDEVICE_OBJECT Lower(PDEVICE_OBJECT fdo) { return static_cast<PHID_DEVICE_EXTENSION>(fdo->DeviceExtension)->NextDeviceObject; }

NTSTATUS Complete(PIRP irp, NTSTATUS status, ULONG_PTR information = 0) {
  irp->IoStatus.Status = status;
  irp->IoStatus.Information = information;
  IoCompleteRequest(irp, IO_NO_INCREMENT);
  return status;
}

NTSTATUS NTAPI PassDown(PDEVICE_OBJECT fdo, PIRP irp) {
  IoSkipCurrentIrpStackLocation(irp);
  return IoCallDriver(Lower(fdo), irp);
}

VOID NTAPI CancelRead(PDEVICE_OBJECT, PIRP irp) {
  IoReleaseCancelSpinLock(irp->CancelIrql);
  {
    std::lock_guard<std::mutex> guard(S().lock);
    std::erase(S().reads, irp);
  }
  Complete(irp, STATUS_CANCELLED);
}

NTSTATUS CopyOut(PIRP irp, const std::vector<UCHAR>& bytes) {
  ULONG room = IoGetCurrentIrpStackLocation(irp)->Parameters.DeviceIoControl.OutputBufferLength;
  if (room < bytes.size()) return Complete(irp, STATUS_BUFFER_TOO_SMALL);
  std::memcpy(irp->UserBuffer, bytes.data(), bytes.size());
  return Complete(irp, STATUS_SUCCESS, bytes.size());
}

NTSTATUS Read(PIRP irp) {
  std::unique_lock<std::mutex> guard(S().lock);
  if (!S().reports.empty()) {
    std::vector<UCHAR> report = std::move(S().reports.front());
    S().reports.pop_front();
    guard.unlock();
    return CopyOut(irp, report);
  }
  IoSetCancelRoutine(irp, CancelRead);
  if (irp->Cancel && IoSetCancelRoutine(irp, nullptr) != nullptr) {
    guard.unlock();
    return Complete(irp, STATUS_CANCELLED);
  }
  IoMarkIrpPending(irp);
  S().reads.push_back(irp);
  return STATUS_PENDING;
}

NTSTATUS Feature(PIRP irp, bool get) {
  auto* packet = static_cast<PHID_XFER_PACKET>(irp->UserBuffer);
  std::lock_guard<std::mutex> guard(S().lock);
  if (get) {
    auto it = S().features.find(packet->reportId);
    std::vector<UCHAR> stored = it == S().features.end() ? std::vector<UCHAR>{packet->reportId, 0} : it->second;
    if (packet->reportBufferLen < stored.size()) return Complete(irp, STATUS_BUFFER_TOO_SMALL);
    std::memcpy(packet->reportBuffer, stored.data(), stored.size());
    return Complete(irp, STATUS_SUCCESS, stored.size());
  }
  S().features[packet->reportId].assign(packet->reportBuffer, packet->reportBuffer + packet->reportBufferLen);
  return Complete(irp, STATUS_SUCCESS);
}

NTSTATUS GetString(PIRP irp) {
  ULONG id = static_cast<ULONG>(reinterpret_cast<ULONG_PTR>(IoGetCurrentIrpStackLocation(irp)->Parameters.DeviceIoControl.Type3InputBuffer));
  if ((id & 0xFFFF) != HID_STRING_ID_IPRODUCT) return Complete(irp, STATUS_NOT_SUPPORTED);
  const char16_t text[] = u"Test Touch Keyboard";
  std::vector<UCHAR> bytes(reinterpret_cast<const UCHAR*>(text), reinterpret_cast<const UCHAR*>(text) + sizeof text);
  return CopyOut(irp, bytes);
}

NTSTATUS NTAPI InternalControl(PDEVICE_OBJECT, PIRP irp) {
  ULONG code = IoGetCurrentIrpStackLocation(irp)->Parameters.DeviceIoControl.IoControlCode;
  switch (code) {
    case IOCTL_HID_GET_DEVICE_DESCRIPTOR: {
      Log("GET_DEVICE_DESCRIPTOR");
      USHORT length = 0;
      {
        std::lock_guard<std::mutex> guard(S().lock);
        length = static_cast<USHORT>(S().descriptor.size());
      }
      HID_DESCRIPTOR d{9, 0x21, 0x0100, 0, 1, {{0x22, length}}};
      return CopyOut(irp, std::vector<UCHAR>(reinterpret_cast<UCHAR*>(&d), reinterpret_cast<UCHAR*>(&d) + sizeof d));
    }
    case IOCTL_HID_GET_REPORT_DESCRIPTOR: {
      Log("GET_REPORT_DESCRIPTOR");
      std::vector<UCHAR> descriptor;
      {
        std::lock_guard<std::mutex> guard(S().lock);
        descriptor = S().descriptor;
      }
      return CopyOut(irp, descriptor);
    }
    case IOCTL_HID_GET_DEVICE_ATTRIBUTES: {
      Log("GET_DEVICE_ATTRIBUTES");
      HID_DEVICE_ATTRIBUTES a{};
      a.Size = sizeof a;
      a.VendorID = 0x1234;
      a.ProductID = 0x5678;
      a.VersionNumber = 0x0100;
      return CopyOut(irp, std::vector<UCHAR>(reinterpret_cast<UCHAR*>(&a), reinterpret_cast<UCHAR*>(&a) + sizeof a));
    }
    case IOCTL_HID_ACTIVATE_DEVICE: Log("ACTIVATE_DEVICE"); return Complete(irp, STATUS_SUCCESS);
    case IOCTL_HID_READ_REPORT: return Read(irp);
    case IOCTL_HID_GET_FEATURE: Log("GET_FEATURE"); return Feature(irp, true);
    case IOCTL_HID_SET_FEATURE: Log("SET_FEATURE"); return Feature(irp, false);
    case IOCTL_HID_WRITE_REPORT: {
      Log("WRITE_REPORT");
      auto* packet = static_cast<PHID_XFER_PACKET>(irp->UserBuffer);
      std::lock_guard<std::mutex> guard(S().lock);
      S().outputs.emplace_back(packet->reportBuffer, packet->reportBuffer + packet->reportBufferLen);
      return Complete(irp, STATUS_SUCCESS);
    }
    case IOCTL_HID_GET_STRING: Log("GET_STRING"); return GetString(irp);
    default: return Complete(irp, STATUS_NOT_SUPPORTED);
  }
}

NTSTATUS NTAPI Pnp(PDEVICE_OBJECT fdo, PIRP irp) {
  switch (IoGetCurrentIrpStackLocation(irp)->MinorFunction) {
    case IRP_MN_START_DEVICE: Log("START"); return Complete(irp, tdlink::testing::ForwardAndWait(Lower(fdo), irp));
    case IRP_MN_REMOVE_DEVICE:
    case IRP_MN_SURPRISE_REMOVAL:
    case IRP_MN_STOP_DEVICE: {
      Log(IoGetCurrentIrpStackLocation(irp)->MinorFunction == IRP_MN_REMOVE_DEVICE ? "REMOVE" : "STOP");
      std::lock_guard<std::mutex> guard(S().lock);
      if (!S().reads.empty()) S().log.push_back("reads still pending at the minidriver");
      irp->IoStatus.Status = STATUS_SUCCESS;
      return PassDown(fdo, irp);
    }
    default: return PassDown(fdo, irp);
  }
}

NTSTATUS NTAPI Power(PDEVICE_OBJECT fdo, PIRP irp) {
  PoStartNextPowerIrp(irp);
  IoSkipCurrentIrpStackLocation(irp);
  return PoCallDriver(Lower(fdo), irp);
}

NTSTATUS NTAPI AddDevice(PDRIVER_OBJECT, PDEVICE_OBJECT fdo) {
  auto* hid = static_cast<PHID_DEVICE_EXTENSION>(fdo->DeviceExtension);
  static_cast<MiniExtension*>(hid->MiniDeviceExtension)->started = 0;
  Log("AddDevice");
  return STATUS_SUCCESS;
}

VOID NTAPI Unload(PDRIVER_OBJECT) {}

NTSTATUS NTAPI DriverEntry(PDRIVER_OBJECT driver, PUNICODE_STRING registryPath) {
  driver->MajorFunction[IRP_MJ_INTERNAL_DEVICE_CONTROL] = InternalControl;
  driver->MajorFunction[IRP_MJ_PNP] = Pnp;
  driver->MajorFunction[IRP_MJ_POWER] = Power;
  driver->DriverExtension->AddDevice = AddDevice;
  driver->DriverUnload = Unload;
  HID_MINIDRIVER_REGISTRATION registration{};
  registration.Revision = HID_REVISION;
  registration.DriverObject = driver;
  registration.RegistryPath = registryPath;
  registration.DeviceExtensionSize = sizeof(MiniExtension);
  return HidRegisterMinidriver(&registration);
}

}  // namespace

void Load() {
  {
    std::lock_guard<std::mutex> guard(S().lock);
    S().log.clear();
    S().reports.clear();
    S().features.clear();
    S().outputs.clear();
    S().descriptor = hid_test::KeyboardAndTouchScreen();
  }
  platform::kernel::LoadDriver(kService, DriverEntry, u"\\Registry\\Machine\\System\\CurrentControlSet\\Services\\tdthidmini",
                               &S().driver);
}

void Unload() {
  if (S().driver != nullptr) platform::kernel::UnloadDriver(S().driver);
  S().driver = nullptr;
}

bool DevicesRemain() { return S().driver != nullptr && platform::kernel::DriverHasDeviceObjects(S().driver); }

NTSTATUS PlugDevice(std::u16string* path) {
  using namespace platform::kernel::pnp;
  NTSTATUS status = InstallDriverForId(kDeviceId, DriverBinding{kService, {}, {}, {}, {}});
  if (!NT_SUCCESS(status)) return status;
  RootDeviceTraits traits;
  traits.deviceId = kDeviceId;
  traits.instanceId = u"0000";
  traits.hardwareIds = {kDeviceId};
  status = AddRootDevice(traits, path);
  WaitForPnpIdle();
  return status;
}

void SetReportDescriptor(const std::vector<UCHAR>& descriptor) {
  std::lock_guard<std::mutex> guard(S().lock);
  S().descriptor = descriptor;
}

void PushInputReport(const std::vector<UCHAR>& report) {
  // The class driver keeps a read here; the report then reaches its collection before this returns.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (PendingReads() == 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  PIRP irp = nullptr;
  {
    std::lock_guard<std::mutex> guard(S().lock);
    while (!S().reads.empty() && irp == nullptr) {
      PIRP candidate = S().reads.front();
      S().reads.pop_front();
      if (IoSetCancelRoutine(candidate, nullptr) != nullptr) irp = candidate;
    }
    if (irp == nullptr) S().reports.push_back(report);
  }
  if (irp != nullptr) CopyOut(irp, report);
}

size_t PendingReads() {
  std::lock_guard<std::mutex> guard(S().lock);
  return S().reads.size();
}

std::vector<std::string> TakeLog() {
  std::lock_guard<std::mutex> guard(S().lock);
  return std::exchange(S().log, {});
}

std::vector<std::vector<UCHAR>> OutputReports() {
  std::lock_guard<std::mutex> guard(S().lock);
  return S().outputs;
}

}  // namespace hid_minidriver
