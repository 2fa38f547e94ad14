#include "io_request_control.h"

#include <atomic>
#include <cstring>

#include "../base/verifier.h"
#include "file_io_control.h"
#include "dispatcher.h"
#include "irp.h"
#include "irp_control.h"
#include "kernel_event.h"
#include "mdl_control.h"
#include "object_manager.h"
#include "pool.h"
#include "system_thread.h"
#include "user_process_control.h"

namespace platform::kernel {
namespace {

constexpr ULONG kSystemBufferTag = TD_POOL_TAG('I', 'o', 'S', 'b');

// The I/O manager's record of one request: the context of the IRP's finisher.
struct IoRequest {
  std::atomic<int> holds{1};  // the request itself, plus one per canceller looking at it
  ULONG outputLength = 0;
  PKEVENT event = nullptr;
  PVOID eventObject = nullptr;
  PKEVENT doneEvent = nullptr;
  PIO_STATUS_BLOCK statusBlock = nullptr;
  PFILE_OBJECT file = nullptr;
  PEPROCESS process = nullptr;
  RequestFinisher finisher;
};

void FreeBuffers(PIRP irp) {
  while (irp->MdlAddress != nullptr) {
    PMDL mdl = irp->MdlAddress;
    irp->MdlAddress = mdl->Next;
    if ((mdl->MdlFlags & MDL_PAGES_LOCKED) != 0) MmUnlockPages(mdl);
    IoFreeMdl(mdl);
  }
  if ((irp->Flags & IRP_DEALLOCATE_BUFFER) != 0 && irp->AssociatedIrp.SystemBuffer != nullptr)
    ExFreePoolWithTag(irp->AssociatedIrp.SystemBuffer, kSystemBufferTag);
  irp->AssociatedIrp.SystemBuffer = nullptr;
}

// Buffered output goes back to the caller: Information bytes, bounded by the caller's length.
void CopyBack(PIRP irp, const IoRequest& request) {
  if ((irp->Flags & (IRP_BUFFERED_IO | IRP_INPUT_OPERATION)) != (IRP_BUFFERED_IO | IRP_INPUT_OPERATION)) return;
  if (NT_ERROR(irp->IoStatus.Status)) return;
  if (irp->IoStatus.Information > request.outputLength) {
    VerifierFail("a driver completed a buffered request with Information " + std::to_string(irp->IoStatus.Information) +
                 " larger than the caller's output buffer of " + std::to_string(request.outputLength) + " bytes");
    irp->IoStatus.Information = request.outputLength;
  }
  if (irp->IoStatus.Information != 0)
    std::memcpy(irp->UserBuffer, irp->AssociatedIrp.SystemBuffer, irp->IoStatus.Information);
}

void Finish(PIRP irp, PVOID context) {
  auto* request = static_cast<IoRequest*>(context);
  CopyBack(irp, *request);
  FreeBuffers(irp);
  if (request->file != nullptr) ForgetFileRequest(request->file, irp);
  if (request->statusBlock != nullptr) *request->statusBlock = irp->IoStatus;
  if (request->finisher) request->finisher(irp->IoStatus);
  if (request->file != nullptr) ObfDereferenceObject(request->file);
  if (request->event != nullptr) KeSetEvent(request->event, IO_NO_INCREMENT, FALSE);
  if (request->eventObject != nullptr) ObfDereferenceObject(request->eventObject);
  // The waiter may return as soon as this is set: nothing of its stack is touched after it.
  if (request->doneEvent != nullptr) KeSetEvent(request->doneEvent, IO_NO_INCREMENT, FALSE);
  ReleaseRequest(irp);
}

NTSTATUS LockedMdl(PIRP irp, PVOID buffer, ULONG length, KPROCESSOR_MODE mode, LOCK_OPERATION operation) {
  PMDL mdl = IoAllocateMdl(buffer, length, FALSE, FALSE, irp);
  if (mdl == nullptr) return STATUS_INSUFFICIENT_RESOURCES;
  __try {
    MmProbeAndLockPages(mdl, mode, operation);
  } __except (EXCEPTION_EXECUTE_HANDLER) {
    irp->MdlAddress = nullptr;
    IoFreeMdl(mdl);
    return GetExceptionCode();
  }
  return STATUS_SUCCESS;
}

// A system buffer of `size` bytes holding `inputLength` bytes of `input`, zero after them.
NTSTATUS SystemBuffer(PIRP irp, ULONG size, const void* input, ULONG inputLength) {
  if (size == 0) return STATUS_SUCCESS;
  auto* buffer = static_cast<PUCHAR>(ExAllocatePoolWithTag(NonPagedPoolNx, size, kSystemBufferTag));
  if (buffer == nullptr) return STATUS_INSUFFICIENT_RESOURCES;
  std::memset(buffer, 0, size);
  if (inputLength != 0) std::memcpy(buffer, input, inputLength);
  irp->AssociatedIrp.SystemBuffer = buffer;
  irp->Flags |= IRP_BUFFERED_IO | IRP_DEALLOCATE_BUFFER;
  return STATUS_SUCCESS;
}

bool UserBufferUsable(const RequestPlan& plan) {
  if (plan.mode != UserMode) return true;
  return RangeIsMapped(plan.input, plan.inputLength) && RangeIsMapped(plan.output, plan.outputLength);
}

NTSTATUS SetUpControl(PIRP irp, PIO_STACK_LOCATION stack, const RequestPlan& plan) {
  stack->Parameters.DeviceIoControl.IoControlCode = plan.ioControlCode;
  stack->Parameters.DeviceIoControl.InputBufferLength = plan.inputLength;
  stack->Parameters.DeviceIoControl.OutputBufferLength = plan.outputLength;
  irp->UserBuffer = plan.output;
  switch (METHOD_FROM_CTL_CODE(plan.ioControlCode)) {
    case METHOD_BUFFERED: {
      ULONG size = plan.inputLength > plan.outputLength ? plan.inputLength : plan.outputLength;
      NTSTATUS status = SystemBuffer(irp, size, plan.input, plan.inputLength);
      if (NT_SUCCESS(status) && plan.outputLength != 0) irp->Flags |= IRP_INPUT_OPERATION;
      return status;
    }
    case METHOD_IN_DIRECT:
    case METHOD_OUT_DIRECT: {
      NTSTATUS status = SystemBuffer(irp, plan.inputLength, plan.input, plan.inputLength);
      if (!NT_SUCCESS(status) || plan.outputLength == 0) return status;
      LOCK_OPERATION operation =
          METHOD_FROM_CTL_CODE(plan.ioControlCode) == METHOD_IN_DIRECT ? IoReadAccess : IoWriteAccess;
      return LockedMdl(irp, plan.output, plan.outputLength, plan.mode, operation);
    }
    default:
      stack->Parameters.DeviceIoControl.Type3InputBuffer = plan.input;
      return STATUS_SUCCESS;
  }
}

NTSTATUS SetUpTransfer(PIRP irp, PIO_STACK_LOCATION stack, PDEVICE_OBJECT device, const RequestPlan& plan) {
  bool read = plan.majorFunction == IRP_MJ_READ;
  PVOID buffer = read ? plan.output : plan.input;
  ULONG length = read ? plan.outputLength : plan.inputLength;
  stack->Parameters.Read.Length = length;
  stack->Parameters.Read.ByteOffset = plan.byteOffset;
  irp->UserBuffer = buffer;
  irp->Flags |= read ? IRP_READ_OPERATION : IRP_WRITE_OPERATION;
  if ((device->Flags & DO_BUFFERED_IO) != 0) {
    NTSTATUS status = SystemBuffer(irp, length, read ? nullptr : buffer, read ? 0 : length);
    if (NT_SUCCESS(status) && read && length != 0) irp->Flags |= IRP_INPUT_OPERATION;
    return status;
  }
  if ((device->Flags & DO_DIRECT_IO) != 0 && length != 0)
    return LockedMdl(irp, buffer, length, plan.mode, read ? IoWriteAccess : IoReadAccess);
  return STATUS_SUCCESS;
}

}  // namespace

NTSTATUS BuildRequest(PDEVICE_OBJECT device, const RequestPlan& plan, PIRP* result) {
  auto* request = new IoRequest();
  request->outputLength = plan.outputLength;
  request->event = plan.event;
  request->eventObject = plan.eventObject;
  request->doneEvent = plan.doneEvent;
  request->statusBlock = plan.statusBlock;
  request->file = plan.file;
  request->finisher = plan.finisher;
  if (plan.mode == UserMode) request->process = CurrentUserProcess();
  auto dropReferences = [&] {
    if (plan.file != nullptr) ObfDereferenceObject(plan.file);
    if (plan.eventObject != nullptr) ObfDereferenceObject(plan.eventObject);
  };
  if (!UserBufferUsable(plan)) {
    delete request;
    dropReferences();
    return STATUS_ACCESS_VIOLATION;
  }
  PIRP irp = AllocateIrpOfIoManager(device->StackSize, Finish, request);
  if (irp == nullptr) {
    delete request;
    dropReferences();
    return STATUS_INSUFFICIENT_RESOURCES;
  }
  irp->RequestorMode = plan.mode;
  irp->UserIosb = plan.statusBlock;
  irp->UserEvent = plan.event;
  irp->Tail.Overlay.Thread = PsGetCurrentThread();
  irp->Tail.Overlay.OriginalFileObject = plan.file;
  irp->IoStatus.Status = STATUS_NOT_SUPPORTED;
  PIO_STACK_LOCATION stack = IoGetNextIrpStackLocation(irp);
  stack->MajorFunction = plan.majorFunction;
  stack->FileObject = plan.file;
  NTSTATUS status = STATUS_SUCCESS;
  if (plan.majorFunction == IRP_MJ_DEVICE_CONTROL || plan.majorFunction == IRP_MJ_INTERNAL_DEVICE_CONTROL)
    status = SetUpControl(irp, stack, plan);
  else if (plan.majorFunction == IRP_MJ_READ || plan.majorFunction == IRP_MJ_WRITE)
    status = SetUpTransfer(irp, stack, device, plan);
  if (!NT_SUCCESS(status)) {
    FreeBuffers(irp);
    FreeIrpOfIoManager(irp);
    delete request;
    dropReferences();
    return status;
  }
  if (plan.file != nullptr) RememberFileRequest(plan.file, irp);
  *result = irp;
  return STATUS_SUCCESS;
}


PEPROCESS RequestProcess(PIRP irp) { return static_cast<IoRequest*>(FinisherContext(irp))->process; }

void HoldRequest(PIRP irp) { static_cast<IoRequest*>(FinisherContext(irp))->holds.fetch_add(1); }

void ReleaseRequest(PIRP irp) {
  auto* request = static_cast<IoRequest*>(FinisherContext(irp));
  if (request->holds.fetch_sub(1) != 1) return;
  FreeIrpOfIoManager(irp);
  delete request;
}

}  // namespace platform::kernel

using namespace platform::kernel;

namespace {

PIRP BuildForDriver(PDEVICE_OBJECT device, RequestPlan& plan) {
  PIRP irp = nullptr;
  return NT_SUCCESS(BuildRequest(device, plan, &irp)) ? irp : nullptr;
}

}  // namespace

extern "C" {

PIRP NTAPI IoBuildDeviceIoControlRequest(ULONG IoControlCode, PDEVICE_OBJECT DeviceObject, PVOID InputBuffer,
                                         ULONG InputBufferLength, PVOID OutputBuffer, ULONG OutputBufferLength,
                                         BOOLEAN InternalDeviceIoControl, PKEVENT Event,
                                         PIO_STATUS_BLOCK IoStatusBlock) {
  RequestPlan plan;
  plan.majorFunction = InternalDeviceIoControl ? IRP_MJ_INTERNAL_DEVICE_CONTROL : IRP_MJ_DEVICE_CONTROL;
  plan.ioControlCode = IoControlCode;
  plan.input = InputBuffer;
  plan.inputLength = InputBufferLength;
  plan.output = OutputBuffer;
  plan.outputLength = OutputBufferLength;
  plan.event = Event;
  plan.statusBlock = IoStatusBlock;
  return BuildForDriver(DeviceObject, plan);
}

PIRP NTAPI IoBuildSynchronousFsdRequest(ULONG MajorFunction, PDEVICE_OBJECT DeviceObject, PVOID Buffer, ULONG Length,
                                        PLARGE_INTEGER StartingOffset, PKEVENT Event, PIO_STATUS_BLOCK IoStatusBlock) {
  RequestPlan plan;
  plan.SetTransfer(static_cast<UCHAR>(MajorFunction), Buffer, Length, StartingOffset);
  plan.event = Event;
  plan.statusBlock = IoStatusBlock;
  return BuildForDriver(DeviceObject, plan);
}

PIRP NTAPI IoBuildAsynchronousFsdRequest(ULONG MajorFunction, PDEVICE_OBJECT DeviceObject, PVOID Buffer, ULONG Length,
                                         PLARGE_INTEGER StartingOffset, PIO_STATUS_BLOCK IoStatusBlock) {
  // The caller owns this IRP: its completion routine frees it (IoFreeMdl, IoFreeIrp) and returns
  // STATUS_MORE_PROCESSING_REQUIRED. It is built as a driver's IRP so that IoFreeIrp accepts it.
  PIRP irp = IoAllocateIrp(DeviceObject->StackSize, FALSE);
  if (irp == nullptr) return nullptr;
  irp->RequestorMode = KernelMode;
  irp->UserIosb = IoStatusBlock;
  irp->Tail.Overlay.Thread = PsGetCurrentThread();
  irp->UserBuffer = Buffer;
  PIO_STACK_LOCATION stack = IoGetNextIrpStackLocation(irp);
  stack->MajorFunction = static_cast<UCHAR>(MajorFunction);
  if (MajorFunction != IRP_MJ_READ && MajorFunction != IRP_MJ_WRITE) return irp;
  stack->Parameters.Read.Length = Length;
  if (StartingOffset != nullptr) stack->Parameters.Read.ByteOffset = *StartingOffset;
  if (Length == 0) return irp;
  if ((DeviceObject->Flags & DO_BUFFERED_IO) != 0) {
    auto* buffer = static_cast<PUCHAR>(ExAllocatePoolWithTag(NonPagedPoolNx, Length, kSystemBufferTag));
    if (buffer == nullptr) {
      IoFreeIrp(irp);
      return nullptr;
    }
    std::memset(buffer, 0, Length);
    if (MajorFunction == IRP_MJ_WRITE) std::memcpy(buffer, Buffer, Length);
    irp->AssociatedIrp.SystemBuffer = buffer;
    irp->Flags |= IRP_BUFFERED_IO | IRP_DEALLOCATE_BUFFER | (MajorFunction == IRP_MJ_READ ? IRP_INPUT_OPERATION : 0);
  } else if ((DeviceObject->Flags & DO_DIRECT_IO) != 0) {
    if (!NT_SUCCESS(LockedMdl(irp, Buffer, Length, KernelMode, MajorFunction == IRP_MJ_READ ? IoWriteAccess : IoReadAccess))) {
      IoFreeIrp(irp);
      return nullptr;
    }
  }
  return irp;
}

}  // extern "C"

namespace {

NTSTATUS NTAPI HandBackForwarded(PDEVICE_OBJECT, PIRP, PVOID context) {
  KeSetEvent(static_cast<PKEVENT>(context), IO_NO_INCREMENT, FALSE);
  return STATUS_MORE_PROCESSING_REQUIRED;
}

}  // namespace

extern "C" BOOLEAN NTAPI IoForwardIrpSynchronously(PDEVICE_OBJECT DeviceObject, PIRP Irp) {
  if (Irp->CurrentLocation <= 1) return FALSE;
  KEVENT done;
  KeInitializeEvent(&done, NotificationEvent, FALSE);
  IoCopyCurrentIrpStackLocationToNext(Irp);
  IoSetCompletionRoutine(Irp, HandBackForwarded, &done, TRUE, TRUE, TRUE);
  if (IoCallDriver(DeviceObject, Irp) == STATUS_PENDING) KeWaitForSingleObject(&done, Executive, KernelMode, FALSE, nullptr);
  return TRUE;
}
