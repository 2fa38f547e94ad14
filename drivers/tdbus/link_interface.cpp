#include "link_interface.h"

#include "device_work.h"
#include "registry_parameters.h"

namespace {

VOID EnableInterfaceWork(PDEVICE_EXTENSION extension, ULONG_PTR) { RegisterAndEnableInterface(extension); }

VOID WriteErrorCode(PDEVICE_EXTENSION extension) {
  LONG value = InterlockedOr(&extension->ErrorCode, 0);
  WriteInstanceParameter(0, u"ErrorCode", sizeof value, &value);
}

VOID SaveErrorCodeWork(PDEVICE_EXTENSION extension, ULONG_PTR) { WriteErrorCode(extension); }

}  // namespace

VOID RegisterAndEnableInterface(PDEVICE_EXTENSION extension) {
  if (extension->InterfaceName.Buffer == nullptr) {
    NTSTATUS status = IoRegisterDeviceInterface(extension->PhysicalDeviceObject, &GUID_DEVINTERFACE_TDBUS, nullptr,
                                                &extension->InterfaceName);
    if (!NT_SUCCESS(status)) {
      extension->InterfaceName = UNICODE_STRING{};
      return;
    }
  }
  IoSetDeviceInterfaceState(&extension->InterfaceName, TRUE);
}

VOID QueueInterfaceEnable(PDEVICE_EXTENSION extension) {
  if (KeGetCurrentIrql() == PASSIVE_LEVEL) {
    RegisterAndEnableInterface(extension);
    return;
  }
  QueueDeviceWork(extension, EnableInterfaceWork, 0);
}

VOID DisableAndFreeInterface(PDEVICE_EXTENSION extension) {
  if (extension->InterfaceName.Buffer == nullptr) return;
  IoSetDeviceInterfaceState(&extension->InterfaceName, FALSE);
  RtlFreeUnicodeString(&extension->InterfaceName);
  extension->InterfaceName = UNICODE_STRING{};
}

VOID RecordChannelFailure(PDEVICE_EXTENSION extension, LONG bits) {
  InterlockedOr(&extension->ErrorCode, bits);
  SaveErrorCode(extension);
}

VOID SaveErrorCode(PDEVICE_EXTENSION extension) {
  if (KeGetCurrentIrql() == PASSIVE_LEVEL) {
    WriteErrorCode(extension);
    return;
  }
  QueueDeviceWork(extension, SaveErrorCodeWork, 0);
}
