// The platform's own controls beside the Windows interface of io_request.h: what the platform's
// other parts, the machine layer and tests call, and no Windows driver or program sees.
#pragma once

#include <functional>

#include "io_request.h"
#include "user_process.h"

namespace platform::kernel {

// Work done when a request completes, after its status block is written and before its event is
// signalled: the kernel side of a program's request copies results into the program there.
using RequestFinisher = std::function<void(const IO_STATUS_BLOCK& status)>;

struct RequestPlan {
  UCHAR majorFunction = IRP_MJ_READ;
  ULONG ioControlCode = 0;
  PVOID input = nullptr;  // a write's data, an I/O control's input
  ULONG inputLength = 0;
  PVOID output = nullptr;  // a read's buffer, an I/O control's output
  ULONG outputLength = 0;
  LARGE_INTEGER byteOffset{};
  KPROCESSOR_MODE mode = KernelMode;
  PFILE_OBJECT file = nullptr;       // referenced by the request while it runs
  PKEVENT event = nullptr;           // signalled at completion
  PVOID eventObject = nullptr;       // an event object the request references (dereferenced at the end)
  PKEVENT doneEvent = nullptr;       // signalled at completion, for a caller that waits
  PIO_STATUS_BLOCK statusBlock = nullptr;
  RequestFinisher finisher;

  // A read's or write's buffer: the output of a read, the input of a write.
  void SetTransfer(UCHAR major, PVOID buffer, ULONG length, const LARGE_INTEGER* offset) {
    majorFunction = major;
    (major == IRP_MJ_READ ? output : input) = buffer;
    (major == IRP_MJ_READ ? outputLength : inputLength) = length;
    if (offset != nullptr) byteOffset = *offset;
  }
};

// Builds the IRP with its first stack location set up for `device` (send it with IoCallDriver).
// The request takes over plan.file's and plan.eventObject's references, also when it fails.
NTSTATUS BuildRequest(PDEVICE_OBJECT device, const RequestPlan& plan, PIRP* irp);

// Keeps a request's IRP from being freed (its completion may run meanwhile) while it is cancelled.
void HoldRequest(PIRP irp);
void ReleaseRequest(PIRP irp);

// The user process whose thread made a user-mode request; null for the kernel's own requests.
PEPROCESS RequestProcess(PIRP irp);

}  // namespace platform::kernel
