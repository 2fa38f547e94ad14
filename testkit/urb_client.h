// Sends URBs to a PDO the way a client driver does: an internal I/O control request built by the
// I/O manager with the URB in the next stack location's Argument1.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <vector>

#include <wdm.h>

#include "platform/hw/usb/usb_urb.h"
#include "platform/hw/usb/usbd_configuration.h"
#include "platform/kernel/io_request_control.h"

namespace platform::usbhost::testing {

class UrbRequest {
 public:
  UrbRequest(PDEVICE_OBJECT pdo, PURB urb) {
    KeInitializeEvent(&event_, NotificationEvent, FALSE);
    irp_ = IoBuildDeviceIoControlRequest(IOCTL_INTERNAL_USB_SUBMIT_URB, pdo, nullptr, 0, nullptr, 0, TRUE, &event_,
                                         &status_);
    IoGetNextIrpStackLocation(irp_)->Parameters.Others.Argument1 = urb;
    HoldRequest(irp_);
    sent_ = IoCallDriver(pdo, irp_);
  }
  ~UrbRequest() {
    Wait();
    ReleaseRequest(irp_);
  }
  UrbRequest(const UrbRequest&) = delete;
  UrbRequest& operator=(const UrbRequest&) = delete;

  PIRP Irp() const { return irp_; }
  bool Done() { return KeReadStateEvent(&event_) != 0; }
  NTSTATUS Wait() {
    if (sent_ == STATUS_PENDING) {
      LARGE_INTEGER timeout;
      timeout.QuadPart = -20LL * 10'000'000;  // 20 s
      if (KeWaitForSingleObject(&event_, Executive, KernelMode, FALSE, &timeout) != STATUS_SUCCESS) {
        ADD_FAILURE() << "the URB did not complete";
        return STATUS_TIMEOUT;
      }
    }
    return status_.Status;
  }

 private:
  static void HoldRequest(PIRP irp) { platform::kernel::HoldRequest(irp); }
  static void ReleaseRequest(PIRP irp) { platform::kernel::ReleaseRequest(irp); }

  KEVENT event_;
  IO_STATUS_BLOCK status_{};
  PIRP irp_;
  NTSTATUS sent_;
};

// Submits and waits.
inline NTSTATUS SubmitUrb(PDEVICE_OBJECT pdo, PURB urb) { return UrbRequest(pdo, urb).Wait(); }

inline URB DescriptorUrb(UCHAR type, std::vector<UCHAR>& buffer) {
  URB urb{};
  auto& r = urb.UrbControlDescriptorRequest;
  r.Hdr.Length = sizeof r;
  r.Hdr.Function = URB_FUNCTION_GET_DESCRIPTOR_FROM_DEVICE;
  r.DescriptorType = type;
  r.TransferBuffer = buffer.data();
  r.TransferBufferLength = static_cast<ULONG>(buffer.size());
  return urb;
}

inline URB BulkUrb(USBD_PIPE_HANDLE pipe, void* buffer, ULONG length, ULONG flags) {
  URB urb{};
  auto& r = urb.UrbBulkOrInterruptTransfer;
  r.Hdr.Length = sizeof r;
  r.Hdr.Function = URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER;
  r.PipeHandle = pipe;
  r.TransferFlags = flags;
  r.TransferBuffer = buffer;
  r.TransferBufferLength = length;
  return urb;
}

// What a client driver does to configure its device: reads the configuration set (header, then
// the whole set), finds interface 0 and selects the configuration. On success `pipes` maps each
// endpoint address to its pipe handle and `interface` holds a copy of the interface information.
inline NTSTATUS SelectFirstConfiguration(PDEVICE_OBJECT pdo, std::map<UCHAR, USBD_PIPE_HANDLE>* pipes,
                                         std::vector<UCHAR>* interface = nullptr) {
  std::vector<UCHAR> header(sizeof(USB_CONFIGURATION_DESCRIPTOR));
  URB read = DescriptorUrb(USB_CONFIGURATION_DESCRIPTOR_TYPE, header);
  NTSTATUS status = SubmitUrb(pdo, &read);
  if (!NT_SUCCESS(status)) return status;
  std::vector<UCHAR> set(reinterpret_cast<PUSB_CONFIGURATION_DESCRIPTOR>(header.data())->wTotalLength);
  read = DescriptorUrb(USB_CONFIGURATION_DESCRIPTOR_TYPE, set);
  status = SubmitUrb(pdo, &read);
  if (!NT_SUCCESS(status)) return status;
  auto* config = reinterpret_cast<PUSB_CONFIGURATION_DESCRIPTOR>(set.data());
  USBD_INTERFACE_LIST_ENTRY list[2] = {};
  list[0].InterfaceDescriptor = USBD_ParseConfigurationDescriptorEx(config, config, 0, 0, -1, -1, -1);
  if (list[0].InterfaceDescriptor == nullptr) return STATUS_UNSUCCESSFUL;
  PURB urb = USBD_CreateConfigurationRequestEx(config, list);
  if (urb == nullptr) return STATUS_INSUFFICIENT_RESOURCES;
  status = SubmitUrb(pdo, urb);
  PUSBD_INTERFACE_INFORMATION info = list[0].Interface;
  if (NT_SUCCESS(status)) {
    pipes->clear();
    for (ULONG i = 0; i < info->NumberOfPipes; ++i) (*pipes)[info->Pipes[i].EndpointAddress] = info->Pipes[i].PipeHandle;
    if (interface != nullptr) interface->assign(reinterpret_cast<PUCHAR>(info), reinterpret_cast<PUCHAR>(info) + info->Length);
  }
  ExFreePool(urb);
  return status;
}

}  // namespace platform::usbhost::testing
