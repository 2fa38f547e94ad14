// tditdrv.sys: the input service. Entry reads the settings, makes the link engine and the control
// device; unload takes everything down in the reverse order, with filters attached and reads held.
#include <wdm.h>

#include "capture_filter.h"
#include "control_device.h"
#include "engine_settings.h"
#include "input_controls.h"
#include "io_requests.h"
#include "os_version.h"
#include "registry_gateway.h"
#include "service_parameters.h"
#include "service_state.h"

namespace {

constexpr ULONG kDisableBeforeWindows7 = 0xFFFFFFFC;
constexpr ULONG kDisableFromWindows7 = 0xFFFFFFF4;
constexpr ULONG kWindows7 = 0x06010000;

NTSTATUS NTAPI DispatchAny(PDEVICE_OBJECT device, PIRP irp) {
  if (TditIsControlDevice(device)) return TditControlDispatch(device, irp);
  if (TditIsFilterDevice(device)) return TditFilterDispatch(device, irp);
  return CompleteRequest(irp, STATUS_INVALID_DEVICE_REQUEST, 0);
}

VOID NTAPI InitializeState(PDRIVER_OBJECT driver) {
  TDIT_SERVICE_STATE& s = TditService;
  RtlZeroMemory(&s, sizeof s);
  s.Driver = driver;
  KeInitializeMutex(&s.AttachMutex, 0);
  KeInitializeMutex(&s.DeviceListMutex, 0);
  KeInitializeMutex(&s.StateMutex, 0);
  KeInitializeMutex(&s.LinkMutex, 0);
  KeInitializeEvent(&s.AttachStopEvent, NotificationEvent, FALSE);
  KeInitializeEvent(&s.RemovalsDone, NotificationEvent, TRUE);
  KeInitializeSpinLock(&s.SignalLock);
  s.LedFlags = TDIT_LEDS_UNKNOWN;
  s.CursorX = s.CursorY = 0x7FFFFFFF;
  TditInitializeRegistryGateway();
}

VOID ReadServiceSettings() {
  TDIT_SERVICE_STATE& s = TditService;
  s.FilterTypes = 0;
  s.VariableDescriptor = 1;
  s.DisableFilterMask = GetOsVersionCode() < kWindows7 ? kDisableBeforeWindows7 : kDisableFromWindows7;
  ReadParametersValue(u"FilterTypes", sizeof s.FilterTypes, &s.FilterTypes);
  ReadParametersValue(u"VariableDescriptor", sizeof s.VariableDescriptor, &s.VariableDescriptor);
  ReadParametersValue(u"DisableFilterMask", sizeof s.DisableFilterMask, &s.DisableFilterMask);
}

VOID TakeDown(BOOLEAN withPath) {
  TDIT_SERVICE_STATE& s = TditService;
  TditDeleteControlDevice();
  if (s.Engine != nullptr) {
    TditStopEngine(s.Engine);
    TditFreeEngine(s.Engine);
    s.Engine = nullptr;
  }
  if (withPath) FreeSavedRegistryPath();
  ForgetOsVersionCode();
}

VOID NTAPI Unload(PDRIVER_OBJECT) {
  TDIT_SERVICE_STATE& s = TditService;
  InterlockedExchange(&s.Unloading, 1);
  KeSetPriorityThread(KeGetCurrentThread(), 16);
  TditApplyFilterMask(0);
  TditStopCapture();
  TditClearSharedState();
  TakeDown(TRUE);
}

}  // namespace

extern "C" NTSTATUS NTAPI DriverEntry(PDRIVER_OBJECT DriverObject, PUNICODE_STRING RegistryPath) {
  InitializeState(DriverObject);
  NTSTATUS status = SaveRegistryPath(DriverObject, RegistryPath);
  if (!NT_SUCCESS(status)) return status;
  ReadServiceSettings();
  for (ULONG i = 0; i <= IRP_MJ_MAXIMUM_FUNCTION; ++i) DriverObject->MajorFunction[i] = DispatchAny;
  DriverObject->DriverUnload = Unload;
  TDIT_ENGINE_SETTINGS settings{};
  settings.VariableDescriptor = TditService.VariableDescriptor;
  settings.DisableFilterMask = TditService.DisableFilterMask;
  TditReadEngineSettings(&settings);
  TditService.Engine = TditCreateEngine(&settings, TditOnLinkEvent, nullptr);
  if (TditService.Engine == nullptr) {
    TakeDown(TRUE);
    return STATUS_INSUFFICIENT_RESOURCES;
  }
  status = TditCreateControlDevice(DriverObject);
  if (!NT_SUCCESS(status)) TakeDown(TRUE);
  return status;
}
