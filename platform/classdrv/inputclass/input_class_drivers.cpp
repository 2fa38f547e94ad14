#include "input_class_drivers.h"

#include "../../kernel/driver_object_control.h"
#include "input_class_device.h"

namespace platform::classdrv {
namespace {

VOID NTAPI KeyboardClassService(PDEVICE_OBJECT device, PKEYBOARD_INPUT_DATA start, PKEYBOARD_INPUT_DATA end, PULONG consumed) {
  InputClassService(device, start, end, consumed);
}

VOID NTAPI MouseClassService(PDEVICE_OBJECT device, PMOUSE_INPUT_DATA start, PMOUSE_INPUT_DATA end, PULONG consumed) {
  InputClassService(device, start, end, consumed);
}

constexpr ULONG kKeyboardPortCodes[] = {IOCTL_KEYBOARD_QUERY_ATTRIBUTES, IOCTL_KEYBOARD_SET_TYPEMATIC,
                                        IOCTL_KEYBOARD_QUERY_TYPEMATIC, IOCTL_KEYBOARD_SET_INDICATORS,
                                        IOCTL_KEYBOARD_QUERY_INDICATORS, 0};
constexpr ULONG kMousePortCodes[] = {IOCTL_MOUSE_QUERY_ATTRIBUTES, 0};

const InputClassKind kKeyboardClass{DD_KEYBOARD_DEVICE_NAME,      GUID_DEVINTERFACE_KEYBOARD,
                                    IOCTL_INTERNAL_KEYBOARD_CONNECT, sizeof(KEYBOARD_INPUT_DATA),
                                    FILE_DEVICE_KEYBOARD,         reinterpret_cast<PVOID>(static_cast<PKEYBOARD_CLASS_SERVICE>(KeyboardClassService)),
                                    kKeyboardPortCodes};
const InputClassKind kMouseClass{DD_MOUSE_DEVICE_NAME,         GUID_DEVINTERFACE_MOUSE,
                                 IOCTL_INTERNAL_MOUSE_CONNECT, sizeof(MOUSE_INPUT_DATA),
                                 FILE_DEVICE_MOUSE,            reinterpret_cast<PVOID>(static_cast<PMOUSE_CLASS_SERVICE>(MouseClassService)),
                                 kMousePortCodes};

NTSTATUS NTAPI AddKeyboardDevice(PDRIVER_OBJECT driver, PDEVICE_OBJECT pdo) {
  return AddInputClassDevice(driver, pdo, &kKeyboardClass);
}
NTSTATUS NTAPI AddMouseDevice(PDRIVER_OBJECT driver, PDEVICE_OBJECT pdo) { return AddInputClassDevice(driver, pdo, &kMouseClass); }

VOID NTAPI UnloadClassDriver(PDRIVER_OBJECT) {}

NTSTATUS NTAPI KeyboardClassDriverEntry(PDRIVER_OBJECT driver, PUNICODE_STRING) {
  InitializeInputClassDriver(driver);
  driver->DriverExtension->AddDevice = AddKeyboardDevice;
  driver->DriverUnload = UnloadClassDriver;
  return STATUS_SUCCESS;
}

NTSTATUS NTAPI MouseClassDriverEntry(PDRIVER_OBJECT driver, PUNICODE_STRING) {
  InitializeInputClassDriver(driver);
  driver->DriverExtension->AddDevice = AddMouseDevice;
  driver->DriverUnload = UnloadClassDriver;
  return STATUS_SUCCESS;
}

}  // namespace

NTSTATUS LoadBuiltInDriver(std::u16string_view service, PDRIVER_INITIALIZE entry, PDRIVER_OBJECT* driver) {
  std::u16string key = u"\\Registry\\Machine\\System\\CurrentControlSet\\Services\\" + std::u16string(service);
  return kernel::LoadDriver(service, entry, key, driver);
}

NTSTATUS LoadKeyboardClassDriver(PDRIVER_OBJECT* driver) {
  return LoadBuiltInDriver(kKeyboardClassService, KeyboardClassDriverEntry, driver);
}

NTSTATUS LoadMouseClassDriver(PDRIVER_OBJECT* driver) {
  return LoadBuiltInDriver(kMouseClassService, MouseClassDriverEntry, driver);
}

}  // namespace platform::classdrv
