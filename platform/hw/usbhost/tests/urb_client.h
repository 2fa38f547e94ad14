// Sends URBs to a PDO the way a client driver does: an internal I/O control request built by the
// I/O manager with the URB in the next stack location's Argument1.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include <wdm.h>

#include "platform/hw/usb/usb_urb.h"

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

}  // namespace platform::usbhost::testing
