// The physical device object a hub creates for a device it enumerated, and what it serves the
// driver stack above it: IRP_MJ_INTERNAL_DEVICE_CONTROL with IOCTL_INTERNAL_USB_SUBMIT_URB for
//   - URB_FUNCTION_GET_DESCRIPTOR_FROM_DEVICE: a GET_DESCRIPTOR on endpoint 0;
//   - URB_FUNCTION_SELECT_CONFIGURATION: SET_CONFIGURATION, with the interface and pipe information
//     taken from the configuration set read from the device at enumeration (the caller's copy only
//     names the configuration); a null descriptor sets configuration 0 and closes every pipe;
//   - URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER: the transfer on the pipe's endpoint, in packets of
//     its wMaxPacketSize with no zero-length packet added; an IN transfer ends with its length or a
//     short packet, which is an error (USBD_STATUS_ERROR_SHORT_TRANSFER) unless the URB has
//     USBD_SHORT_TRANSFER_OK; a STALL gives USBD_STATUS_STALL_PID;
//   - URB_FUNCTION_SYNC_RESET_PIPE_AND_CLEAR_STALL: CLEAR_FEATURE(ENDPOINT_HALT) to the endpoint.
// Pipe handles are values looked up in the current configuration, never dereferenced: a null,
// stale or foreign handle gives USBD_STATUS_INVALID_PIPE_HANDLE. A URB shorter than its function's
// structure gives USBD_STATUS_INVALID_PARAMETER. Transfers pend and complete at DISPATCH_LEVEL;
// IoCancelIrp cancels one (STATUS_CANCELLED, USBD_STATUS_CANCELED). Once the device has left the
// port every request fails with STATUS_DEVICE_NOT_CONNECTED and USBD_STATUS_DEVICE_GONE, those in
// flight included.
//
// Plug and Play: the PDO answers IRP_MN_QUERY_ID (usb_device_ids.h), IRP_MN_QUERY_CAPABILITIES
// (removable, the port as address, D0 working and D3 in every sleeping state, no wake),
// IRP_MN_QUERY_DEVICE_TEXT (the product string, "Port_#0001.Hub_#0001") and TargetDeviceRelation;
// start, stop, the queries and their cancellations, surprise removal and removal succeed; anything
// else completes with the status it came with. Power: set-power and query-power succeed; a
// set-power of the device state is recorded with PoSetPowerState and moves the port: D1, D2 and
// D3 suspend it (the device sees the bus go idle), D0 resumes it, as a hub suspends the port of a
// device put to sleep. Wait-wake is not supported.
#pragma once

#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "../cable/cable_host_port.h"
#include "../usb/usb_urb.h"
#include "usb_enumeration.h"
#include "../../kernel/io_structures.h"

namespace platform::usbhost {

class UsbDevicePdo {
 public:
  // `onRemoved` runs after the PDO has completed an IRP_MN_REMOVE_DEVICE; it may delete the PDO.
  using RemovalHandler = std::function<void(UsbDevicePdo*)>;
  UsbDevicePdo(cable::CableHostPort& port, EnumeratedDevice device, ULONG portNumber,
               RemovalHandler onRemoved = nullptr);
  ~UsbDevicePdo();
  UsbDevicePdo(const UsbDevicePdo&) = delete;
  UsbDevicePdo& operator=(const UsbDevicePdo&) = delete;

  // Creates the device object (\Device\USBPDO-n) of `hubDriver`, its extension pointing here.
  NTSTATUS CreateDeviceObject(PDRIVER_OBJECT hubDriver);
  // Waits for every transfer to end, then deletes the device object.
  void DeleteDeviceObject();
  PDEVICE_OBJECT DeviceObject() const { return deviceObject_; }
  static UsbDevicePdo* FromDeviceObject(PDEVICE_OBJECT device);

  const EnumeratedDevice& Device() const { return device_; }
  ULONG PortNumber() const { return portNumber_; }

  // The device left the port: requests from now on fail, and the cable ends those in flight.
  void MarkGone();
  bool Gone() const;

  NTSTATUS DispatchInternalDeviceControl(PIRP irp);
  // After IRP_MN_REMOVE_DEVICE the removal handler decides whether the PDO goes; nothing of the PDO
  // may be touched after this returns.
  NTSTATUS DispatchPnp(PIRP irp);
  NTSTATUS DispatchPower(PIRP irp);

 private:
  struct Pipe {
    USBD_PIPE_HANDLE handle;
    UCHAR address;
    USBD_PIPE_TYPE type;
    USHORT maxPacket;
  };
  struct Outcome {
    NTSTATUS status;
    USBD_STATUS usbdStatus;
  };
  using Completion = cable::CableHostPort::Completion;
  using Starter = std::function<uint64_t(Completion)>;
  using Finisher = std::function<Outcome(const cable::CableHostPort::Result&)>;
  struct Pending {
    PIRP irp;
    PURB urb;
    Finisher finish;
    uint64_t cableId = 0;
    bool submitted = false;
    bool cancelRequested = false;
    bool done = false;
  };
  // What a successful SET_CONFIGURATION makes of the caller's interface information.
  struct InterfacePlan {
    PUSBD_INTERFACE_INFORMATION info;
    const USB_INTERFACE_DESCRIPTOR* interface;
    std::vector<const USB_ENDPOINT_DESCRIPTOR*> endpoints;
  };

  void FollowDevicePowerState(DEVICE_POWER_STATE state);
  NTSTATUS QueryId(BUS_QUERY_ID_TYPE type, ULONG_PTR* information) const;
  NTSTATUS QueryCapabilities(PDEVICE_CAPABILITIES capabilities) const;
  NTSTATUS QueryText(DEVICE_TEXT_TYPE type, ULONG_PTR* information) const;
  NTSTATUS QueryTargetRelation(ULONG_PTR* information) const;

  NTSTATUS SubmitUrb(PIRP irp, PURB urb);
  NTSTATUS GetDescriptor(PIRP irp, PURB urb);
  NTSTATUS SelectConfiguration(PIRP irp, PURB urb);
  NTSTATUS Deconfigure(PIRP irp, PURB urb);
  NTSTATUS BulkOrInterruptTransfer(PIRP irp, PURB urb);
  NTSTATUS ResetPipe(PIRP irp, PURB urb);

  // Runs a transfer for `irp`: pends it, makes it cancellable and starts it; `finish` turns the
  // cable's result into the URB's fields and the request's status.
  NTSTATUS Start(PIRP irp, PURB urb, const Starter& start, Finisher finish);
  void Finish(const std::shared_ptr<Pending>& pending, const cable::CableHostPort::Result& result);
  static VOID NTAPI CancelRoutine(PDEVICE_OBJECT device, PIRP irp);
  static NTSTATUS CompleteNow(PIRP irp, PURB urb, Outcome outcome);

  std::optional<Pipe> FindPipe(USBD_PIPE_HANDLE handle) const;
  // The caller's buffer of a transfer: TransferBufferMDL when given, else TransferBuffer.
  static bool TransferBuffer(PMDL mdl, PVOID buffer, ULONG length, PUCHAR* out);
  static Outcome OutcomeOf(cable::CableStatus status);

  cable::CableHostPort& port_;
  const EnumeratedDevice device_;
  const ULONG portNumber_;
  const RemovalHandler onRemoved_;
  PDEVICE_OBJECT deviceObject_ = nullptr;

  mutable std::mutex mutex_;
  std::condition_variable idle_;
  bool gone_ = false;
  std::vector<Pipe> pipes_;
  std::map<PIRP, std::shared_ptr<Pending>> pending_;
  size_t completing_ = 0;
};

}  // namespace platform::usbhost
