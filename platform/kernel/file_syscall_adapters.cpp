// The file system calls of program processes. Opens and closes are copied in and out around the
// kernel's own call. Reads, writes and I/O controls may finish long after the call has returned
// (STATUS_PENDING), so their buffers are staged: the kernel works on a copy in its own memory, and
// when the request completes its results are written into the program (the data first, then the
// status block) before the request's event is signalled, as the I/O manager does on Windows. A
// read's or write's buffer in memory the program shares with the kernel is not staged: the
// request works on the program's own bytes, as a driver works on a caller's locked pages.
#include <atomic>
#include <map>
#include <memory>
#include <mutex>

#include "file_io_control.h"
#include "file_share_syscalls.h"
#include "syscall.h"
#include "syscall_adapter.h"
#include "user_process_control.h"

namespace platform::kernel {
namespace {

struct StagedRequest {
  explicit StagedRequest(const CallerMemory& memory) : caller(memory) {}
  CallerMemory caller;
  PEPROCESS process = CurrentUserProcess();
  uint64_t callerStatusBlock = 0;
  CallerBuffer data;       // a write's or control's input, or a read's output
  CallerBuffer output;     // an I/O control's output
  bool copyDataBack = false;
  bool copyOutputBack = false;
  IO_STATUS_BLOCK statusBlock{};
  std::atomic<bool> finished{false};
};

// Staged requests in flight by the program's status block, so that CancelIoEx can name one.
struct StagedRegistry {
  std::mutex lock;
  std::multimap<std::pair<PEPROCESS, uint64_t>, StagedRequest*> byStatusBlock;
};

StagedRegistry& Staged() {
  static StagedRegistry* registry = new StagedRegistry();
  return *registry;
}

void Remember(StagedRequest* request) {
  std::lock_guard<std::mutex> guard(Staged().lock);
  Staged().byStatusBlock.emplace(std::make_pair(request->process, request->callerStatusBlock), request);
}

void Forget(StagedRequest* request) {
  std::lock_guard<std::mutex> guard(Staged().lock);
  auto range = Staged().byStatusBlock.equal_range({request->process, request->callerStatusBlock});
  for (auto it = range.first; it != range.second; ++it) {
    if (it->second != request) continue;
    Staged().byStatusBlock.erase(it);
    return;
  }
}

// The kernel's status block of the program's request whose status block is at `callerStatusBlock`;
// null when none is in flight.
PIO_STATUS_BLOCK StagedStatusBlockOf(uint64_t callerStatusBlock) {
  std::lock_guard<std::mutex> guard(Staged().lock);
  auto it = Staged().byStatusBlock.find({CurrentUserProcess(), callerStatusBlock});
  return it == Staged().byStatusBlock.end() ? nullptr : &it->second->statusBlock;
}

// Writes a completed request's results into the program. A program that has gone meanwhile
// takes nothing.
void DeliverResults(StagedRequest& request, const IO_STATUS_BLOCK& status) {
  size_t produced = static_cast<size_t>(status.Information);
  if (!NT_ERROR(status.Status)) {
    if (request.copyDataBack) request.data.StoreBack(request.caller, produced);
    if (request.copyOutputBack) request.output.StoreBack(request.caller, produced);
  }
  request.caller.WriteValue(request.callerStatusBlock, status);
  Forget(&request);
  request.finished = true;
}

// Runs `start` (which sends the request with the finisher it is given) for a staged request.
template <typename Start>
NTSTATUS RunStaged(const std::shared_ptr<StagedRequest>& request, Start start) {
  Remember(request.get());
  RequestFinisher finisher = [request](const IO_STATUS_BLOCK& status) { DeliverResults(*request, status); };
  NTSTATUS status = start(std::move(finisher));
  // A request that never reached a driver has no completion to forget it.
  if (status != STATUS_PENDING && !request->finished) Forget(request.get());
  return status;
}

NTSTATUS TransferForCaller(UCHAR major, const CallerMemory& caller, const SyscallArguments& a) {
  if (a[2] != 0) return STATUS_NOT_SUPPORTED;  // no APC delivery
  if (a[4] == 0) return STATUS_ACCESS_VIOLATION;
  auto request = std::make_shared<StagedRequest>(caller);
  request->callerStatusBlock = a[4];
  ULONG length = ArgUlong(a[6]);
  NTSTATUS status = request->data.LoadInPlace(caller, a[5], length, major == IRP_MJ_READ);
  if (!NT_SUCCESS(status)) return status;
  CallerIn<LARGE_INTEGER> offset;
  status = offset.Load(caller, a[7]);
  if (!NT_SUCCESS(status)) return status;
  request->copyDataBack = major == IRP_MJ_READ;
  return RunStaged(request, [&](RequestFinisher finisher) {
    return ReadOrWriteFile(major, UserMode, ArgHandle(a[0]), ArgHandle(a[1]), nullptr, &request->statusBlock,
                           request->data.Get(), length, offset.Get(), std::move(finisher));
  });
}

NTSTATUS ReadFileForCaller(const CallerMemory& caller, const SyscallArguments& a) {
  return TransferForCaller(IRP_MJ_READ, caller, a);
}

NTSTATUS WriteFileForCaller(const CallerMemory& caller, const SyscallArguments& a) {
  return TransferForCaller(IRP_MJ_WRITE, caller, a);
}

NTSTATUS DeviceIoControlFileForCaller(const CallerMemory& caller, const SyscallArguments& a) {
  if (a[2] != 0) return STATUS_NOT_SUPPORTED;
  if (a[4] == 0) return STATUS_ACCESS_VIOLATION;
  auto request = std::make_shared<StagedRequest>(caller);
  request->callerStatusBlock = a[4];
  ULONG code = ArgUlong(a[5]);
  ULONG inputLength = ArgUlong(a[7]);
  ULONG outputLength = ArgUlong(a[9]);
  NTSTATUS status = request->data.Load(caller, a[6], inputLength);
  if (NT_SUCCESS(status)) status = request->output.Load(caller, a[8], outputLength);
  if (!NT_SUCCESS(status)) return status;
  // An IN_DIRECT output buffer carries data to the device: nothing comes back in it.
  request->copyOutputBack = METHOD_FROM_CTL_CODE(code) != METHOD_IN_DIRECT;
  return RunStaged(request, [&](RequestFinisher finisher) {
    return ControlFile(UserMode, ArgHandle(a[0]), ArgHandle(a[1]), nullptr, &request->statusBlock, code,
                       request->data.Get(), inputLength, request->output.Get(), outputLength, std::move(finisher));
  });
}

// The opens: the handle, access and attributes as every open has them, and the status block.
NTSTATUS CreateFileForCaller(const CallerMemory& caller, const SyscallArguments& a) {
  CallerOut<IO_STATUS_BLOCK> statusBlock(a[3]);
  return OpenObjectForCaller(caller, a, [&](PHANDLE handle, ACCESS_MASK access, POBJECT_ATTRIBUTES attributes) {
    NTSTATUS status = NtCreateFile(handle, access, attributes, statusBlock.Get(), nullptr, ArgUlong(a[5]),
                                   ArgUlong(a[6]), ArgUlong(a[7]), ArgUlong(a[8]), nullptr, 0);
    if (NT_SUCCESS(status)) statusBlock.StoreBack(caller);
    return status;
  });
}

NTSTATUS OpenFileForCaller(const CallerMemory& caller, const SyscallArguments& a) {
  CallerOut<IO_STATUS_BLOCK> statusBlock(a[3]);
  return OpenObjectForCaller(caller, a, [&](PHANDLE handle, ACCESS_MASK access, POBJECT_ATTRIBUTES attributes) {
    NTSTATUS status = NtOpenFile(handle, access, attributes, statusBlock.Get(), ArgUlong(a[4]), ArgUlong(a[5]));
    if (NT_SUCCESS(status)) statusBlock.StoreBack(caller);
    return status;
  });
}

NTSTATUS CancelIoFileForCaller(const CallerMemory& caller, const SyscallArguments& a) {
  CallerOut<IO_STATUS_BLOCK> statusBlock(a[1]);
  NTSTATUS status = NtCancelIoFile(ArgHandle(a[0]), statusBlock.Get());
  if (NT_SUCCESS(status)) status = statusBlock.StoreBack(caller);
  return status;
}

NTSTATUS CancelIoFileExForCaller(const CallerMemory& caller, const SyscallArguments& a) {
  CallerOut<IO_STATUS_BLOCK> statusBlock(a[2]);
  PIO_STATUS_BLOCK toCancel = nullptr;
  IO_STATUS_BLOCK noSuchRequest{};
  if (a[1] != 0) {
    toCancel = StagedStatusBlockOf(a[1]);
    if (toCancel == nullptr) toCancel = &noSuchRequest;  // matches no request: STATUS_NOT_FOUND
  }
  NTSTATUS status = NtCancelIoFileEx(ArgHandle(a[0]), toCancel, statusBlock.Get());
  if (NT_SUCCESS(status)) status = statusBlock.StoreBack(caller);
  return status;
}

NTSTATUS CloseForCaller(const CallerMemory&, const SyscallArguments& a) { return NtClose(ArgHandle(a[0])); }

// The share-table calls: the file's key at args[0], then the access and share mode.
template <typename Call>
NTSTATUS FileShareForCaller(const CallerMemory& caller, const SyscallArguments& a, Call call) {
  CallerIn<FILE_SHARE_KEY> key;
  NTSTATUS status = key.Load(caller, a[0]);
  if (!NT_SUCCESS(status)) return status;
  return call(key.Get(), ArgUlong(a[1]), ArgUlong(a[2]));
}

NTSTATUS AddFileShareForCaller(const CallerMemory& caller, const SyscallArguments& a) {
  return FileShareForCaller(caller, a, NtAddFileShare);
}

NTSTATUS RemoveFileShareForCaller(const CallerMemory& caller, const SyscallArguments& a) {
  return FileShareForCaller(caller, a, NtRemoveFileShare);
}

NTSTATUS CheckFileShareForCaller(const CallerMemory& caller, const SyscallArguments& a) {
  return FileShareForCaller(caller, a, NtCheckFileShare);
}

NTSTATUS DeleteFileShareForCaller(const CallerMemory& caller, const SyscallArguments& a) {
  CallerIn<FILE_SHARE_KEY> key;
  CallerBuffer path;
  ULONG length = ArgUlong(a[2]);
  if (length > 4096) return STATUS_OBJECT_NAME_INVALID;  // no host path is longer (PATH_MAX)
  NTSTATUS status = key.Load(caller, a[0]);
  if (NT_SUCCESS(status)) status = path.Load(caller, a[1], length);
  if (!NT_SUCCESS(status)) return status;
  return NtDeleteFileShare(key.Get(), static_cast<const char*>(path.Get()), length);
}

}  // namespace

void AddFileSyscalls(SyscallTable& table) {
  using syscall_wire::Number;
  table.Add(Number::NtCreateFile, CreateFileForCaller);
  table.Add(Number::NtOpenFile, OpenFileForCaller);
  table.Add(Number::NtReadFile, ReadFileForCaller);
  table.Add(Number::NtWriteFile, WriteFileForCaller);
  table.Add(Number::NtDeviceIoControlFile, DeviceIoControlFileForCaller);
  table.Add(Number::NtCancelIoFile, CancelIoFileForCaller);
  table.Add(Number::NtCancelIoFileEx, CancelIoFileExForCaller);
  table.Add(Number::NtClose, CloseForCaller);
  table.Add(Number::NtAddFileShare, AddFileShareForCaller);
  table.Add(Number::NtRemoveFileShare, RemoveFileShareForCaller);
  table.Add(Number::NtCheckFileShare, CheckFileShareForCaller);
  table.Add(Number::NtDeleteFileShare, DeleteFileShareForCaller);
}

}  // namespace platform::kernel
