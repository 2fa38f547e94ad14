#include "file_io_control.h"

#include <algorithm>
#include <functional>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "../base/verifier.h"
#include "device_object_control.h"
#include "dispatcher_control.h"
#include "io_request_control.h"
#include "irql_control.h"
#include "kernel_handles_control.h"
#include "object_manager_control.h"
#include "syscall.h"
#include "system_thread.h"

namespace platform::kernel {
namespace {

// What the I/O manager keeps beside a file object.
struct FileInternals {
  std::mutex lock;
  std::vector<PIRP> requests;  // in flight, built by the I/O manager
  std::u16string fileName;
  bool created = false;  // IRP_MJ_CREATE succeeded: CLEANUP and CLOSE are owed
};

struct FileBody {
  FILE_OBJECT object;
  FileInternals* internals;
};

FileInternals* InternalsOf(PFILE_OBJECT file) { return reinterpret_cast<FileBody*>(file)->internals; }

// The top of a file's device stack, referenced while a request is sent to it: a device that its
// removal deletes meanwhile stays (and its driver with it) until the dispatch has left it.
class ReferencedTop {
 public:
  explicit ReferencedTop(PFILE_OBJECT file) : device_(IoGetAttachedDeviceReference(file->DeviceObject)) {}
  ~ReferencedTop() { ObfDereferenceObject(device_); }
  ReferencedTop(const ReferencedTop&) = delete;
  ReferencedTop& operator=(const ReferencedTop&) = delete;
  PDEVICE_OBJECT device() const { return device_; }

 private:
  PDEVICE_OBJECT device_;
};

// Sends a create, cleanup or close for `file` and waits for it.
NTSTATUS SendFileRequestAndWait(PFILE_OBJECT file, UCHAR majorFunction, KPROCESSOR_MODE mode,
                                const IO_SECURITY_CONTEXT* security, const OpenRequest* open, ULONG_PTR* information) {
  ReferencedTop top(file);
  PDEVICE_OBJECT device = top.device();
  KEVENT done;
  KeInitializeEvent(&done, NotificationEvent, FALSE);
  IO_STATUS_BLOCK status{};
  RequestPlan plan;
  plan.majorFunction = majorFunction;
  plan.mode = mode;
  plan.doneEvent = &done;
  plan.statusBlock = &status;
  PIRP irp = nullptr;
  NTSTATUS result = BuildRequest(device, plan, &irp);
  if (!NT_SUCCESS(result)) return result;
  irp->Tail.Overlay.OriginalFileObject = file;
  irp->Flags |= IRP_SYNCHRONOUS_API | (majorFunction == IRP_MJ_CREATE ? IRP_CREATE_OPERATION : 0) |
                (majorFunction == IRP_MJ_CLOSE ? IRP_CLOSE_OPERATION : 0);
  PIO_STACK_LOCATION stack = IoGetNextIrpStackLocation(irp);
  stack->FileObject = file;
  if (open != nullptr) {
    stack->Parameters.Create.SecurityContext = const_cast<PIO_SECURITY_CONTEXT>(security);
    stack->Parameters.Create.Options = (open->disposition << 24) | (open->options & 0x00FFFFFF);
    stack->Parameters.Create.FileAttributes = static_cast<USHORT>(open->fileAttributes);
    stack->Parameters.Create.ShareAccess = static_cast<USHORT>(open->shareAccess);
  }
  // Waited for even when the driver did not return STATUS_PENDING: the completion writes into
  // this frame.
  IoCallDriver(device, irp);
  KeWaitForSingleObject(&done, Executive, KernelMode, FALSE, nullptr);
  if (information != nullptr) *information = status.Information;
  return status.Status;
}

void DeleteFile(PVOID body) {
  auto* file = static_cast<PFILE_OBJECT>(body);
  FileInternals* internals = InternalsOf(file);
  if (internals->created) SendFileRequestAndWait(file, IRP_MJ_CLOSE, KernelMode, nullptr, nullptr, nullptr);
  CloseFileOnDevice(file->DeviceObject);
  ObfDereferenceObject(file->DeviceObject);
  delete internals;
}

void CleanUpFile(PVOID body) {
  auto* file = static_cast<PFILE_OBJECT>(body);
  if (!InternalsOf(file)->created) return;
  SendFileRequestAndWait(file, IRP_MJ_CLEANUP, KernelMode, nullptr, nullptr, nullptr);
  file->Flags |= FO_CLEANUP_COMPLETE;
}

const bool fileTypeSet = [] {
  SetObjectTypeProcedures(*IoFileObjectType, DeleteFile, CleanUpFile);
  return true;
}();

PFILE_OBJECT NewFileObject(PDEVICE_OBJECT device, const std::u16string& rest, const OpenRequest& open) {
  auto* body = static_cast<FileBody*>(CreateObject(*IoFileObjectType, sizeof(FileBody)));
  body->internals = new FileInternals();
  body->internals->fileName = rest;
  PFILE_OBJECT file = &body->object;
  file->Type = IO_TYPE_FILE;
  file->Size = sizeof(FILE_OBJECT);
  file->DeviceObject = device;
  file->FileName.Buffer = body->internals->fileName.empty() ? nullptr : body->internals->fileName.data();
  file->FileName.Length = static_cast<USHORT>(rest.size() * sizeof(WCHAR));
  file->FileName.MaximumLength = file->FileName.Length;
  if ((open.options & (FILE_SYNCHRONOUS_IO_ALERT | FILE_SYNCHRONOUS_IO_NONALERT)) != 0) file->Flags |= FO_SYNCHRONOUS_IO;
  if ((open.options & FILE_SYNCHRONOUS_IO_ALERT) != 0) file->Flags |= FO_ALERTABLE_IO;
  ACCESS_MASK access = open.desiredAccess;
  file->ReadAccess = (access & (FILE_READ_DATA | GENERIC_READ | GENERIC_ALL)) != 0;
  file->WriteAccess = (access & (FILE_WRITE_DATA | FILE_APPEND_DATA | GENERIC_WRITE | GENERIC_ALL)) != 0;
  file->SharedRead = (open.shareAccess & FILE_SHARE_READ) != 0;
  file->SharedWrite = (open.shareAccess & FILE_SHARE_WRITE) != 0;
  file->SharedDelete = (open.shareAccess & FILE_SHARE_DELETE) != 0;
  KeInitializeEvent(&file->Lock, SynchronizationEvent, FALSE);
  KeInitializeEvent(&file->Event, NotificationEvent, FALSE);
  file->IrpList.Flink = file->IrpList.Blink = &file->IrpList;
  return file;
}

// The file object behind a handle, referenced.
NTSTATUS ReferenceFile(HANDLE handle, KPROCESSOR_MODE mode, PFILE_OBJECT* file) {
  PVOID object = nullptr;
  NTSTATUS status = ObReferenceObjectByHandle(handle, 0, *IoFileObjectType, mode, &object, nullptr);
  if (NT_SUCCESS(status)) *file = static_cast<PFILE_OBJECT>(object);
  return status;
}

// The event object behind an optional handle, referenced and cleared.
NTSTATUS ReferenceEvent(HANDLE handle, KPROCESSOR_MODE mode, PVOID* event) {
  *event = nullptr;
  if (handle == nullptr) return STATUS_SUCCESS;
  NTSTATUS status = ObReferenceObjectByHandle(handle, 0, *ExEventObjectType, mode, event, nullptr);
  if (NT_SUCCESS(status)) KeClearEvent(static_cast<PKEVENT>(*event));
  return status;
}

// Sends a read, write or I/O control built from `plan` (its file and event referenced) and, for a
// file with synchronous I/O, waits for it.
NTSTATUS Submit(RequestPlan& plan, PIO_STATUS_BLOCK statusBlock) {
  bool synchronous = (plan.file->Flags & FO_SYNCHRONOUS_IO) != 0;
  KEVENT done;
  if (synchronous) {
    KeInitializeEvent(&done, NotificationEvent, FALSE);
    plan.doneEvent = &done;
  }
  plan.statusBlock = statusBlock;
  ReferencedTop top(plan.file);
  PDEVICE_OBJECT device = top.device();
  PIRP irp = nullptr;
  NTSTATUS status = BuildRequest(device, plan, &irp);
  if (!NT_SUCCESS(status)) return status;
  status = IoCallDriver(device, irp);
  if (!synchronous) return status;
  // The completion signals `done` in this frame, so it is waited for whatever the driver returned.
  KeWaitForSingleObject(&done, Executive, KernelMode, FALSE, nullptr);
  return status == STATUS_PENDING ? statusBlock->Status : status;
}

NTSTATUS PreparePlan(KPROCESSOR_MODE mode, HANDLE fileHandle, HANDLE eventHandle, PIO_APC_ROUTINE apc,
                     PIO_STATUS_BLOCK statusBlock, RequestPlan* plan) {
  if (IrqlAbove(PASSIVE_LEVEL, "a file request (Zw/Nt read, write or I/O control)")) return STATUS_INVALID_DEVICE_STATE;
  if (apc != nullptr) return STATUS_NOT_SUPPORTED;
  if (statusBlock == nullptr) return STATUS_ACCESS_VIOLATION;
  plan->mode = mode;
  NTSTATUS status = ReferenceFile(fileHandle, mode, &plan->file);
  if (!NT_SUCCESS(status)) return status;
  status = ReferenceEvent(eventHandle, mode, &plan->eventObject);
  if (!NT_SUCCESS(status)) {
    ObfDereferenceObject(plan->file);
    return status;
  }
  plan->event = static_cast<PKEVENT>(plan->eventObject);
  return STATUS_SUCCESS;
}

}  // namespace

NTSTATUS OpenDeviceFile(std::u16string_view path, const OpenRequest& open, KPROCESSOR_MODE mode, PHANDLE handle,
                        PIO_STATUS_BLOCK statusBlock) {
  (void)fileTypeSet;
  if (IrqlAbove(PASSIVE_LEVEL, "opening a file")) return STATUS_INVALID_DEVICE_STATE;
  PVOID object = nullptr;
  std::u16string rest;
  NTSTATUS status = LookupObject(path, false, &object, &rest);
  if (!NT_SUCCESS(status)) return status;
  if (TypeOfObject(object) != *IoDeviceObjectType) {
    ObfDereferenceObject(object);
    return STATUS_OBJECT_TYPE_MISMATCH;
  }
  auto* device = static_cast<PDEVICE_OBJECT>(object);
  if ((device->Flags & DO_DEVICE_INITIALIZING) != 0 || !OpenFileOnDevice(device)) {
    bool exclusive = (device->Flags & DO_EXCLUSIVE) != 0 && !DeviceDeletePending(device) &&
                     (device->Flags & DO_DEVICE_INITIALIZING) == 0;
    ObfDereferenceObject(device);
    return exclusive ? STATUS_ACCESS_DENIED : STATUS_NO_SUCH_DEVICE;
  }
  // The file object holds the device reference from here on.
  PFILE_OBJECT file = NewFileObject(device, rest, open);
  IO_SECURITY_CONTEXT security{};
  security.DesiredAccess = open.desiredAccess;
  security.FullCreateOptions = open.options;
  ULONG_PTR information = 0;
  status = SendFileRequestAndWait(file, IRP_MJ_CREATE, mode, &security, &open, &information);
  if (!NT_SUCCESS(status)) {
    ObfDereferenceObject(file);
    return status;
  }
  InternalsOf(file)->created = true;
  file->Flags |= FO_HANDLE_CREATED;
  status = InsertHandle(file, open.desiredAccess, mode, handle);
  if (!NT_SUCCESS(status)) {
    ObfDereferenceObject(file);
    return status;
  }
  if (statusBlock != nullptr) {
    statusBlock->Status = STATUS_SUCCESS;
    statusBlock->Information = information == 0 ? FILE_OPENED : information;
  }
  return STATUS_SUCCESS;
}

NTSTATUS OpenByAttributes(POBJECT_ATTRIBUTES attributes, const OpenRequest& open, KPROCESSOR_MODE mode, PHANDLE handle,
                          PIO_STATUS_BLOCK statusBlock) {
  if (attributes == nullptr || attributes->ObjectName == nullptr || handle == nullptr) return STATUS_INVALID_PARAMETER;
  // Opens relative to a directory handle are not offered: every caller names a full path.
  if (attributes->RootDirectory != nullptr) return STATUS_NOT_IMPLEMENTED;
  return OpenDeviceFile(ViewOf(attributes->ObjectName), open, mode, handle, statusBlock);
}

NTSTATUS ReadOrWriteFile(UCHAR majorFunction, KPROCESSOR_MODE mode, HANDLE file, HANDLE event, PIO_APC_ROUTINE apc,
                         PIO_STATUS_BLOCK statusBlock, PVOID buffer, ULONG length, PLARGE_INTEGER byteOffset,
                         RequestFinisher finisher) {
  RequestPlan plan;
  NTSTATUS status = PreparePlan(mode, file, event, apc, statusBlock, &plan);
  if (!NT_SUCCESS(status)) return status;
  plan.finisher = std::move(finisher);
  plan.SetTransfer(majorFunction, buffer, length, byteOffset);
  return Submit(plan, statusBlock);
}

NTSTATUS ControlFile(KPROCESSOR_MODE mode, HANDLE file, HANDLE event, PIO_APC_ROUTINE apc, PIO_STATUS_BLOCK statusBlock,
                     ULONG ioControlCode, PVOID input, ULONG inputLength, PVOID output, ULONG outputLength,
                     RequestFinisher finisher) {
  RequestPlan plan;
  NTSTATUS status = PreparePlan(mode, file, event, apc, statusBlock, &plan);
  if (!NT_SUCCESS(status)) return status;
  plan.finisher = std::move(finisher);
  plan.majorFunction = IRP_MJ_DEVICE_CONTROL;
  plan.ioControlCode = ioControlCode;
  plan.input = input;
  plan.inputLength = inputLength;
  plan.output = output;
  plan.outputLength = outputLength;
  return Submit(plan, statusBlock);
}

namespace {

// Cancels the file's requests that `chosen` picks; returns how many there were.
size_t CancelChosenRequests(PFILE_OBJECT file, const std::function<bool(PIRP)>& chosen) {
  std::vector<PIRP> picked;
  {
    FileInternals* internals = InternalsOf(file);
    std::lock_guard<std::mutex> guard(internals->lock);
    for (PIRP irp : internals->requests) {
      if (!chosen(irp)) continue;
      HoldRequest(irp);
      picked.push_back(irp);
    }
  }
  for (PIRP irp : picked) {
    IoCancelIrp(irp);
    ReleaseRequest(irp);
  }
  return picked.size();
}

}  // namespace

NTSTATUS CancelFileRequests(KPROCESSOR_MODE mode, HANDLE fileHandle, bool onlyThisThread,
                            PIO_STATUS_BLOCK requestStatusBlock) {
  PFILE_OBJECT file = nullptr;
  NTSTATUS status = ReferenceFile(fileHandle, mode, &file);
  if (!NT_SUCCESS(status)) return status;
  PVOID thread = PsGetCurrentThread();
  size_t cancelled = CancelChosenRequests(file, [&](PIRP irp) {
    if (onlyThisThread && irp->Tail.Overlay.Thread != thread) return false;
    return requestStatusBlock == nullptr || irp->UserIosb == requestStatusBlock;
  });
  ObfDereferenceObject(file);
  return cancelled == 0 && !onlyThisThread ? STATUS_NOT_FOUND : STATUS_SUCCESS;
}

void CancelRequestsOfProcess(PFILE_OBJECT file, PEPROCESS process) {
  CancelChosenRequests(file, [process](PIRP irp) { return RequestProcess(irp) == process; });
}

void RememberFileRequest(PFILE_OBJECT file, PIRP irp) {
  FileInternals* internals = InternalsOf(file);
  std::lock_guard<std::mutex> guard(internals->lock);
  internals->requests.push_back(irp);
}

void ForgetFileRequest(PFILE_OBJECT file, PIRP irp) {
  FileInternals* internals = InternalsOf(file);
  std::lock_guard<std::mutex> guard(internals->lock);
  auto& requests = internals->requests;
  requests.erase(std::remove(requests.begin(), requests.end(), irp), requests.end());
}

size_t FileRequestsInFlight(PFILE_OBJECT file, UCHAR majorFunction) {
  FileInternals* internals = InternalsOf(file);
  std::lock_guard<std::mutex> guard(internals->lock);
  size_t count = 0;
  for (PIRP irp : internals->requests) {
    // The I/O manager's own stack location, the topmost, names the request.
    PIO_STACK_LOCATION top = reinterpret_cast<PIO_STACK_LOCATION>(irp + 1) + irp->StackCount - 1;
    if (top->MajorFunction == majorFunction) ++count;
  }
  return count;
}

}  // namespace platform::kernel

using namespace platform::kernel;

namespace {

OpenRequest OpenOf(ACCESS_MASK access, ULONG attributes, ULONG share, ULONG disposition, ULONG options) {
  OpenRequest open;
  open.desiredAccess = access;
  open.fileAttributes = attributes;
  open.shareAccess = share;
  open.disposition = disposition;
  open.options = options;
  return open;
}

}  // namespace

extern "C" {

NTSTATUS NTAPI ZwCreateFile(PHANDLE FileHandle, ACCESS_MASK DesiredAccess, POBJECT_ATTRIBUTES ObjectAttributes,
                            PIO_STATUS_BLOCK IoStatusBlock, PLARGE_INTEGER AllocationSize, ULONG FileAttributes,
                            ULONG ShareAccess, ULONG CreateDisposition, ULONG CreateOptions, PVOID EaBuffer,
                            ULONG EaLength) {
  UNREFERENCED_PARAMETER(AllocationSize);
  UNREFERENCED_PARAMETER(EaBuffer);
  UNREFERENCED_PARAMETER(EaLength);
  return OpenByAttributes(ObjectAttributes, OpenOf(DesiredAccess, FileAttributes, ShareAccess, CreateDisposition, CreateOptions),
                          KernelMode, FileHandle, IoStatusBlock);
}

NTSTATUS NTAPI ZwReadFile(HANDLE FileHandle, HANDLE Event, PIO_APC_ROUTINE ApcRoutine, PVOID ApcContext,
                          PIO_STATUS_BLOCK IoStatusBlock, PVOID Buffer, ULONG Length, PLARGE_INTEGER ByteOffset,
                          PULONG Key) {
  UNREFERENCED_PARAMETER(ApcContext);
  UNREFERENCED_PARAMETER(Key);
  return ReadOrWriteFile(IRP_MJ_READ, KernelMode, FileHandle, Event, ApcRoutine, IoStatusBlock, Buffer, Length, ByteOffset);
}

NTSTATUS NTAPI ZwWriteFile(HANDLE FileHandle, HANDLE Event, PIO_APC_ROUTINE ApcRoutine, PVOID ApcContext,
                           PIO_STATUS_BLOCK IoStatusBlock, PVOID Buffer, ULONG Length, PLARGE_INTEGER ByteOffset,
                           PULONG Key) {
  UNREFERENCED_PARAMETER(ApcContext);
  UNREFERENCED_PARAMETER(Key);
  return ReadOrWriteFile(IRP_MJ_WRITE, KernelMode, FileHandle, Event, ApcRoutine, IoStatusBlock, Buffer, Length, ByteOffset);
}

NTSTATUS NTAPI ZwDeviceIoControlFile(HANDLE FileHandle, HANDLE Event, PIO_APC_ROUTINE ApcRoutine, PVOID ApcContext,
                                     PIO_STATUS_BLOCK IoStatusBlock, ULONG IoControlCode, PVOID InputBuffer,
                                     ULONG InputBufferLength, PVOID OutputBuffer, ULONG OutputBufferLength) {
  UNREFERENCED_PARAMETER(ApcContext);
  return ControlFile(KernelMode, FileHandle, Event, ApcRoutine, IoStatusBlock, IoControlCode, InputBuffer,
                     InputBufferLength, OutputBuffer, OutputBufferLength);
}

NTSTATUS NTAPI NtCreateFile(PHANDLE FileHandle, ACCESS_MASK DesiredAccess, POBJECT_ATTRIBUTES ObjectAttributes,
                            PIO_STATUS_BLOCK IoStatusBlock, PLARGE_INTEGER AllocationSize, ULONG FileAttributes,
                            ULONG ShareAccess, ULONG CreateDisposition, ULONG CreateOptions, PVOID EaBuffer,
                            ULONG EaLength) {
  UNREFERENCED_PARAMETER(AllocationSize);
  UNREFERENCED_PARAMETER(EaBuffer);
  UNREFERENCED_PARAMETER(EaLength);
  return OpenByAttributes(ObjectAttributes, OpenOf(DesiredAccess, FileAttributes, ShareAccess, CreateDisposition, CreateOptions),
                          UserMode, FileHandle, IoStatusBlock);
}

NTSTATUS NTAPI NtOpenFile(PHANDLE FileHandle, ACCESS_MASK DesiredAccess, POBJECT_ATTRIBUTES ObjectAttributes,
                          PIO_STATUS_BLOCK IoStatusBlock, ULONG ShareAccess, ULONG OpenOptions) {
  return OpenByAttributes(ObjectAttributes, OpenOf(DesiredAccess, 0, ShareAccess, FILE_OPEN, OpenOptions), UserMode,
                          FileHandle, IoStatusBlock);
}

NTSTATUS NTAPI NtReadFile(HANDLE FileHandle, HANDLE Event, PIO_APC_ROUTINE ApcRoutine, PVOID ApcContext,
                          PIO_STATUS_BLOCK IoStatusBlock, PVOID Buffer, ULONG Length, PLARGE_INTEGER ByteOffset,
                          PULONG Key) {
  UNREFERENCED_PARAMETER(ApcContext);
  UNREFERENCED_PARAMETER(Key);
  return ReadOrWriteFile(IRP_MJ_READ, UserMode, FileHandle, Event, ApcRoutine, IoStatusBlock, Buffer, Length, ByteOffset);
}

NTSTATUS NTAPI NtWriteFile(HANDLE FileHandle, HANDLE Event, PIO_APC_ROUTINE ApcRoutine, PVOID ApcContext,
                           PIO_STATUS_BLOCK IoStatusBlock, PVOID Buffer, ULONG Length, PLARGE_INTEGER ByteOffset,
                           PULONG Key) {
  UNREFERENCED_PARAMETER(ApcContext);
  UNREFERENCED_PARAMETER(Key);
  return ReadOrWriteFile(IRP_MJ_WRITE, UserMode, FileHandle, Event, ApcRoutine, IoStatusBlock, Buffer, Length, ByteOffset);
}

NTSTATUS NTAPI NtDeviceIoControlFile(HANDLE FileHandle, HANDLE Event, PIO_APC_ROUTINE ApcRoutine, PVOID ApcContext,
                                     PIO_STATUS_BLOCK IoStatusBlock, ULONG IoControlCode, PVOID InputBuffer,
                                     ULONG InputBufferLength, PVOID OutputBuffer, ULONG OutputBufferLength) {
  UNREFERENCED_PARAMETER(ApcContext);
  return ControlFile(UserMode, FileHandle, Event, ApcRoutine, IoStatusBlock, IoControlCode, InputBuffer,
                     InputBufferLength, OutputBuffer, OutputBufferLength);
}

static NTSTATUS CancelThreadRequests(KPROCESSOR_MODE mode, HANDLE FileHandle, PIO_STATUS_BLOCK IoStatusBlock) {
  NTSTATUS status = CancelFileRequests(mode, FileHandle, true, nullptr);
  if (NT_SUCCESS(status) && IoStatusBlock != nullptr) *IoStatusBlock = IO_STATUS_BLOCK{{STATUS_SUCCESS}, 0};
  return status;
}

NTSTATUS NTAPI ZwCancelIoFile(HANDLE FileHandle, PIO_STATUS_BLOCK IoStatusBlock) {
  return CancelThreadRequests(KernelMode, FileHandle, IoStatusBlock);
}

NTSTATUS NTAPI NtCancelIoFile(HANDLE FileHandle, PIO_STATUS_BLOCK IoStatusBlock) {
  return CancelThreadRequests(UserMode, FileHandle, IoStatusBlock);
}

NTSTATUS NTAPI NtCancelIoFileEx(HANDLE FileHandle, PIO_STATUS_BLOCK IoRequestToCancel, PIO_STATUS_BLOCK IoStatusBlock) {
  NTSTATUS status = CancelFileRequests(UserMode, FileHandle, false, IoRequestToCancel);
  if (NT_SUCCESS(status) && IoStatusBlock != nullptr) *IoStatusBlock = IO_STATUS_BLOCK{{STATUS_SUCCESS}, 0};
  return status;
}

NTSTATUS NTAPI NtClose(HANDLE Handle) { return CloseHandle(Handle, UserMode); }

NTSTATUS NTAPI NtWaitForSingleObject(HANDLE Handle, BOOLEAN Alertable, PLARGE_INTEGER Timeout) {
  PVOID object = nullptr;
  NTSTATUS status = ReferenceHandle(Handle, UserMode, &object, nullptr);
  if (!NT_SUCCESS(status)) return status;
  POBJECT_TYPE type = TypeOfObject(object);
  if (type != *ExEventObjectType && type != *PsThreadType) {
    ObfDereferenceObject(object);
    return STATUS_OBJECT_TYPE_MISMATCH;
  }
  {
    UserWaitScope userWait;
    status = KeWaitForSingleObject(object, UserRequest, UserMode, Alertable, Timeout);
  }
  ObfDereferenceObject(object);
  return status;
}

}  // extern "C"
