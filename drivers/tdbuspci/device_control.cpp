#include "device_control.h"

#include <cstring>

#include <ntddk.h>

#include "registry_parameters.h"
#include "channel_io.h"
#include "io_count.h"
#include "serial_eeprom_access.h"

namespace {

constexpr ULONG kRevision = 3;
constexpr ULONG kDeviceFlags = 7;

struct Buffers {
  PUCHAR system;
  ULONG in;
  ULONG out;
};

struct EEPROM_WRITE {
  USHORT Address;
  USHORT Unused;
  ULONG Value;
};
static_assert(sizeof(EEPROM_WRITE) == 8);

// A result of an I/O control: the status and the bytes returned.
struct Answer {
  NTSTATUS status;
  ULONG information;
};

Answer TooSmall() { return {STATUS_BUFFER_TOO_SMALL, 0}; }

Answer ReturnValue(const Buffers& b, ULONG value) {
  if (b.system == nullptr || b.out < sizeof value) return TooSmall();
  std::memcpy(b.system, &value, sizeof value);
  return {STATUS_SUCCESS, sizeof value};
}

// Rewriting the EEPROM changes the adapter's identity: kernel callers and administrators only.
bool MayWriteEeprom(PIRP irp) {
  LUID loadDriver = {SE_LOAD_DRIVER_PRIVILEGE, 0};
  return irp->RequestorMode == KernelMode || SeSinglePrivilegeCheck(loadDriver, irp->RequestorMode);
}

Answer SetLinkMode(PDEVICE_EXTENSION extension, const Buffers& b) {
  if (b.system == nullptr || b.in < sizeof(ULONG)) return TooSmall();
  if (extension->DriverModel != 0) return {STATUS_UNSUCCESSFUL, 0};
  ULONG mode = 0;
  std::memcpy(&mode, b.system, sizeof mode);
  // This side never sends display frames (mode 1).
  if (mode != 0 && mode != 2) return {STATUS_INVALID_PARAMETER, 0};
  extension->LinkMode = mode;
  WriteParameter(u"LinkMode", sizeof mode, &mode);
  return {STATUS_SUCCESS, 0};
}

Answer ReadEeprom(PDEVICE_EXTENSION extension, const Buffers& b) {
  if (b.system == nullptr || b.in < sizeof(ULONG) || b.out < sizeof(ULONG)) return TooSmall();
  ULONG address = 0, value = 0;
  std::memcpy(&address, b.system, sizeof address);
  NTSTATUS status = ReadEepromDword(extension, address, &value);
  if (!NT_SUCCESS(status)) return {status, 0};
  return ReturnValue(b, value);
}

Answer WriteEeprom(PDEVICE_EXTENSION extension, PIRP irp, const Buffers& b) {
  if (b.system == nullptr || b.in < sizeof(EEPROM_WRITE)) return TooSmall();
  if (!MayWriteEeprom(irp)) return {STATUS_ACCESS_DENIED, 0};
  EEPROM_WRITE request;
  std::memcpy(&request, b.system, sizeof request);
  return {WriteEepromDword(extension, request.Address, request.Value), 0};
}

Answer QueryCompression(const Buffers& b) {
  if (b.system == nullptr || b.out < 8) return TooSmall();
  // The first four bytes go back as the caller put them; bytes it did not send are zeroed.
  if (b.in < 4) std::memset(b.system, 0, 4);
  std::memset(b.system + 4, 0, 4);
  return {STATUS_SUCCESS, 8};
}

Answer GetVersion(const Buffers& b) {
  if (b.system == nullptr || b.out < 8) return TooSmall();
  std::memset(b.system, 0, 8);
  b.system[0] = 1;
  return {STATUS_SUCCESS, 8};
}

Answer Started(PDEVICE_EXTENSION extension, PIRP irp, ULONG code, const Buffers& b) {
  switch (code) {
    case IOCTL_TDBUS_QUERY_READY: return ReturnValue(b, 1);
    case IOCTL_TDBUS_READ_EEPROM: return ReadEeprom(extension, b);
    case IOCTL_TDBUS_WRITE_EEPROM: return WriteEeprom(extension, irp, b);
    case IOCTL_TDBUS_GET_LINK_MODE:
      if (extension->DriverModel != 0) return {STATUS_UNSUCCESSFUL, 0};
      return ReturnValue(b, extension->LinkMode);
    case IOCTL_TDBUS_SET_LINK_MODE: return SetLinkMode(extension, b);
    case IOCTL_TDBUS_GET_USB_SPEED: return ReturnValue(b, extension->UsbSpeed);
    case IOCTL_TDBUS_GET_REVISION: return ReturnValue(b, kRevision);
    case IOCTL_TDBUS_GET_DEVICE_FLAGS: return ReturnValue(b, kDeviceFlags);
    case IOCTL_TDBUS_QUERY_COMPRESSION: return QueryCompression(b);
    case IOCTL_TDBUS_SET_COMPRESSION:
      if (b.system == nullptr || b.in < 8) return TooSmall();
      return {STATUS_SUCCESS, 0};  // no frame sender on this side
    case IOCTL_TDBUS_GET_VERSION: return GetVersion(b);
    case IOCTL_TDBUS_GET_BRAND_ID: return ReturnValue(b, extension->BrandID);
    default: return {STATUS_INVALID_PARAMETER, 0};
  }
}

}  // namespace

NTSTATUS NTAPI DispatchDeviceControl(PDEVICE_OBJECT device, PIRP irp) {
  PDEVICE_EXTENSION extension = PciExtension(device);
  PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
  ULONG code = stack->Parameters.DeviceIoControl.IoControlCode;
  if (code == IOCTL_TDBUS_NOP_NEITHER) {
    NTSTATUS status = irp->IoStatus.Status;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return status;
  }
  Buffers b{static_cast<PUCHAR>(irp->AssociatedIrp.SystemBuffer), stack->Parameters.DeviceIoControl.InputBufferLength,
            stack->Parameters.DeviceIoControl.OutputBufferLength};
  if (extension->DeviceState != PciStarted) {
    Answer answer = code == IOCTL_TDBUS_QUERY_READY ? ReturnValue(b, 0) : Answer{STATUS_INVALID_DEVICE_STATE, 0};
    return CompleteRequest(irp, answer.status, answer.information);
  }
  IoIncrement(extension);
  Answer answer = Started(extension, irp, code, b);
  CompleteRequest(irp, answer.status, answer.information);
  IoDecrement(extension);
  return answer.status;
}
