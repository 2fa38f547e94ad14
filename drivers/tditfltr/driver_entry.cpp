// tditfltr.sys: the input filter of x86 computers. Entry reads the settings and makes the control
// device; each keyboard, mouse and HID collection it is installed for gets a filter device; unload
// lets go of the input service and the control device.
#include <wdm.h>

#include "filter_control.h"
#include "filter_devices.h"
#include "filter_state.h"
#include "io_requests.h"
#include "service_connection.h"
#include "os_version.h"
#include "service_parameters.h"

FLT_STATE FltState;

VOID FltLock(PKMUTEX mutex) { KeWaitForSingleObject(mutex, Executive, KernelMode, FALSE, nullptr); }
VOID FltUnlock(PKMUTEX mutex) { KeReleaseMutex(mutex, FALSE); }

namespace {

NTSTATUS NTAPI DispatchAny(PDEVICE_OBJECT device, PIRP irp) {
  if (FltIsControlDevice(device)) return FltControlDispatch(device, irp);
  if (FltIsFilterDevice(device)) return FltFilterDispatch(device, irp);
  return CompleteRequest(irp, STATUS_INVALID_DEVICE_REQUEST, 0);
}

VOID NTAPI InitializeState(PDRIVER_OBJECT driver) {
  FLT_STATE& s = FltState;
  RtlZeroMemory(&s, sizeof s);
  s.Driver = driver;
  KeInitializeMutex(&s.DeviceListMutex, 0);
  KeInitializeMutex(&s.StateMutex, 0);
  KeInitializeMutex(&s.ClassificationMutex, 0);
  KeInitializeSpinLock(&s.ConnectionLock);
  s.Leds = FLT_LEDS_UNKNOWN;
  s.ControlPower = PowerDeviceD0;
  RtlInitUnicodeString(&s.OwnHidPattern, u"HID#TDIT_HID");
}

VOID NTAPI Unload(PDRIVER_OBJECT) {
  FLT_STATE& s = FltState;
  InterlockedExchange(&s.Unloading, 1);
  KeSetPriorityThread(KeGetCurrentThread(), 16);
  s.EnabledMask = 0;
  FltDisconnect();
  FltLock(&s.DeviceListMutex);
  FltDeleteControlDevice();
  FltUnlock(&s.DeviceListMutex);
  FreeSavedRegistryPath();
  ForgetOsVersionCode();
}

}  // namespace

extern "C" NTSTATUS NTAPI DriverEntry(PDRIVER_OBJECT DriverObject, PUNICODE_STRING RegistryPath) {
  InitializeState(DriverObject);
  NTSTATUS status = SaveRegistryPath(DriverObject, RegistryPath);
  if (!NT_SUCCESS(status)) return status;
  FltState.FilterTypes = FLT_TYPE_KEYBOARD | FLT_TYPE_MOUSE | FLT_TYPE_INSPECT_HID | FLT_TYPE_TOUCH;
  ReadParametersValue(u"FilterTypes", sizeof FltState.FilterTypes, &FltState.FilterTypes);
  for (ULONG i = 0; i <= IRP_MJ_MAXIMUM_FUNCTION; ++i) DriverObject->MajorFunction[i] = DispatchAny;
  DriverObject->DriverExtension->AddDevice = FltAddDevice;
  DriverObject->DriverUnload = Unload;
  FltLock(&FltState.DeviceListMutex);
  status = FltCreateControlDevice();
  FltUnlock(&FltState.DeviceListMutex);
  if (!NT_SUCCESS(status)) {
    FreeSavedRegistryPath();
    ForgetOsVersionCode();
  }
  return status;
}
