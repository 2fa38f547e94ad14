#include "irp_control.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <unordered_map>

#include "../base/verifier.h"
#include "driver_object_control.h"
#include "irql_control.h"
#include "object_manager.h"
#include "pool.h"

namespace platform::kernel {
namespace {

enum class IrpState {
  Idle,        // allocated or reused, not sent
  Dispatched,  // sent with IoCallDriver; a driver owns it
  Completing,  // IoCompleteRequest is walking up its stack locations
  InRoutine,   // a completion routine runs; if it will return STATUS_MORE_PROCESSING_REQUIRED, its
               // driver may already complete, resend or free the IRP on another thread
  Held,        // a completion routine returned STATUS_MORE_PROCESSING_REQUIRED; that driver owns it
  Completed,   // completion reached the top
};

struct IrpRecord {
  IrpState state = IrpState::Idle;
  const DRIVER_OBJECT* allocator = nullptr;  // IoAllocateIrp's caller
  bool driverMemory = false;                 // IoInitializeIrp on the driver's own memory
  IrpFinisher finish = nullptr;
  PVOID finishContext = nullptr;
  ULONG walk = 0;  // counts completion walks, so a stale STATUS_MORE_PROCESSING_REQUIRED is known
};

struct IrpRegistry {
  std::mutex lock;
  std::unordered_map<PIRP, IrpRecord> irps;
};

IrpRegistry& Registry() {
  static IrpRegistry* registry = new IrpRegistry();
  return *registry;
}

KSPIN_LOCK cancelSpinLock = 0;

// The dispatch routines running on this thread, innermost last: which device got which IRP.
struct DispatchFrame {
  PIRP irp;
  PDEVICE_OBJECT device;
};
thread_local std::vector<DispatchFrame> dispatchFrames;

struct DispatchFrameScope {
  DispatchFrameScope(PIRP irp, PDEVICE_OBJECT device) { dispatchFrames.push_back({irp, device}); }
  ~DispatchFrameScope() { dispatchFrames.pop_back(); }
};

PDEVICE_OBJECT InnermostDispatchDevice(PIRP irp) {
  for (auto it = dispatchFrames.rbegin(); it != dispatchFrames.rend(); ++it)
    if (it->irp == irp) return it->device;
  return nullptr;
}

std::string IrpText(PIRP irp) {
  char text[40];
  std::snprintf(text, sizeof text, "IRP %p", static_cast<void*>(irp));
  return text;
}

std::string DeviceText(PDEVICE_OBJECT device) {
  if (device == nullptr) return "(no device)";
  char text[40];
  std::snprintf(text, sizeof text, " device %p", static_cast<void*>(device));
  return "driver " + DriverNameOf(device->DriverObject) + text;
}

std::string RequestText(PIRP irp) {
  std::string text = IrpText(irp);
  if (irp->CurrentLocation >= 1 && irp->CurrentLocation <= irp->StackCount)
    text += std::string(" (") + MajorFunctionName(IoGetCurrentIrpStackLocation(irp)->MajorFunction) + ")";
  return text;
}

IrpRecord* FindLocked(IrpRegistry& r, PIRP irp, const char* what) {
  auto it = r.irps.find(irp);
  if (it != r.irps.end()) return &it->second;
  VerifierFail(std::string(what) + " on " + IrpText(irp) + ", which is not an allocated IRP (freed already?)");
  return nullptr;
}

PIO_STACK_LOCATION FirstStackLocation(PIRP irp) { return reinterpret_cast<PIO_STACK_LOCATION>(irp + 1); }

void InitializeIrpFields(PIRP irp, USHORT packetSize, CCHAR stackSize) {
  std::memset(irp, 0, packetSize);
  irp->Type = IO_TYPE_IRP;
  irp->Size = packetSize;
  irp->StackCount = stackSize;
  irp->CurrentLocation = static_cast<CHAR>(stackSize + 1);
  irp->Tail.Overlay.CurrentStackLocation = FirstStackLocation(irp) + stackSize;
  irp->ThreadListEntry.Flink = irp->ThreadListEntry.Blink = &irp->ThreadListEntry;
}

PIRP NewIrp(CCHAR stackSize) {
  if (stackSize < 1) return nullptr;
  ULONG size = IoSizeOfIrp(stackSize);
  auto* irp = static_cast<PIRP>(std::malloc(size));
  if (irp == nullptr) return nullptr;
  InitializeIrpFields(irp, static_cast<USHORT>(size), stackSize);
  return irp;
}

PIRP NewTrackedIrp(CCHAR stackSize, const IrpRecord& record) {
  PIRP irp = NewIrp(stackSize);
  if (irp == nullptr) return nullptr;
  IrpRegistry& r = Registry();
  std::lock_guard<std::mutex> guard(r.lock);
  r.irps[irp] = record;
  return irp;
}

// The driver whose completion routine sits in the location being completed: the owner of the
// location above it, or the IRP's allocator when there is none.
PDRIVER_OBJECT CompletionRoutineOwner(PDEVICE_OBJECT upper, const IrpRecord& record) {
  if (upper != nullptr) return upper->DriverObject;
  return const_cast<PDRIVER_OBJECT>(record.allocator);
}

bool ShouldInvoke(PIO_STACK_LOCATION stack, PIRP irp) {
  if (stack->CompletionRoutine == nullptr) return false;
  NTSTATUS status = irp->IoStatus.Status;
  return (NT_SUCCESS(status) && (stack->Control & SL_INVOKE_ON_SUCCESS) != 0) ||
         (!NT_SUCCESS(status) && (stack->Control & SL_INVOKE_ON_ERROR) != 0) ||
         (irp->Cancel && (stack->Control & SL_INVOKE_ON_CANCEL) != 0);
}

// Checks that `irp` may be completed now and marks it completing; false (reported) when not.
bool BeginCompletion(PIRP irp, ULONG* walk) {
  IrpRegistry& r = Registry();
  std::lock_guard<std::mutex> guard(r.lock);
  auto it = r.irps.find(irp);
  if (it == r.irps.end()) {
    VerifierFail("IoCompleteRequest on " + IrpText(irp) + ", which is not in flight: completed twice, or freed");
    return false;
  }
  IrpRecord* record = &it->second;
  switch (record->state) {
    case IrpState::Completing:
    case IrpState::Completed:
      VerifierFail(RequestText(irp) + " completed twice");
      return false;
    case IrpState::Idle:
      VerifierFail("IoCompleteRequest on " + RequestText(irp) + ", which was never sent with IoCallDriver");
      return false;
    case IrpState::Dispatched:
    case IrpState::Held:
    case IrpState::InRoutine:
      break;
  }
  PDEVICE_OBJECT caller = InnermostDispatchDevice(irp);
  PDEVICE_OBJECT owner = IoGetCurrentIrpStackLocation(irp)->DeviceObject;
  if (caller != nullptr && caller != owner) {
    VerifierFail(RequestText(irp) + " completed by " + DeviceText(caller) + " while the lower " + DeviceText(owner) +
                 " owns it");
    return false;
  }
  if (irp->IoStatus.Status == STATUS_PENDING) {
    VerifierFail(RequestText(irp) + " completed with STATUS_PENDING as its status");
    return false;
  }
  if (irp->CancelRoutine != nullptr) {
    VerifierFail(RequestText(irp) + " completed with its cancel routine still set");
    return false;
  }
  record->state = IrpState::Completing;
  *walk = ++record->walk;
  return true;
}

// Marks the completion walk `walk` as inside a completion routine.
void EnterCompletionRoutine(PIRP irp, ULONG walk) {
  IrpRegistry& r = Registry();
  std::lock_guard<std::mutex> guard(r.lock);
  auto it = r.irps.find(irp);
  if (it != r.irps.end() && it->second.walk == walk) it->second.state = IrpState::InRoutine;
}

// After a completion routine returned STATUS_MORE_PROCESSING_REQUIRED: its driver owns the IRP,
// unless it already completed it, sent it again, reused it or freed it.
void HoldAfterCompletionRoutine(PIRP irp, ULONG walk) {
  IrpRegistry& r = Registry();
  std::lock_guard<std::mutex> guard(r.lock);
  auto it = r.irps.find(irp);
  if (it == r.irps.end()) return;
  if (it->second.walk == walk && it->second.state == IrpState::InRoutine) it->second.state = IrpState::Held;
}

// After a completion routine let completion go on: true when this walk still owns the IRP. False
// (reported) when the routine's driver completed, resent or freed it meanwhile, which only a routine
// that returns STATUS_MORE_PROCESSING_REQUIRED may do.
bool ResumeAfterCompletionRoutine(PIRP irp, ULONG walk) {
  IrpRegistry& r = Registry();
  std::lock_guard<std::mutex> guard(r.lock);
  auto it = r.irps.find(irp);
  if (it != r.irps.end() && it->second.walk == walk && it->second.state == IrpState::InRoutine) {
    it->second.state = IrpState::Completing;
    return true;
  }
  VerifierFail(IrpText(irp) + " completed twice: its completion routine let completion go on after the request was "
               "completed, sent again or freed while the routine ran");
  return false;
}

void FinishAtTop(PIRP irp) {
  IrpFinisher finish = nullptr;
  PVOID context = nullptr;
  std::string allocator;
  {
    IrpRegistry& r = Registry();
    std::lock_guard<std::mutex> guard(r.lock);
    auto it = r.irps.find(irp);
    if (it == r.irps.end()) return;
    it->second.state = IrpState::Completed;
    finish = it->second.finish;
    context = it->second.finishContext;
    if (finish == nullptr && !it->second.driverMemory) allocator = DriverNameOf(it->second.allocator);
  }
  if (finish != nullptr) {
    finish(irp, context);
    return;
  }
  if (!allocator.empty())
    VerifierFail(IrpText(irp) + " allocated by driver " + allocator +
                 " was completed up to its top: its completion routine must return "
                 "STATUS_MORE_PROCESSING_REQUIRED and free or reuse the IRP");
}

// Moves completion up one location, clearing the one it leaves; returns the device that owns the
// location now current (null above the top).
PDEVICE_OBJECT StepUp(PIRP irp) {
  PIO_STACK_LOCATION done = IoGetCurrentIrpStackLocation(irp);
  done->Control = 0;
  done->CompletionRoutine = nullptr;
  done->Context = nullptr;
  IoSkipCurrentIrpStackLocation(irp);
  return irp->CurrentLocation <= irp->StackCount ? IoGetCurrentIrpStackLocation(irp)->DeviceObject : nullptr;
}

IrpRecord RecordCopy(PIRP irp) {
  IrpRegistry& r = Registry();
  std::lock_guard<std::mutex> guard(r.lock);
  auto it = r.irps.find(irp);
  return it == r.irps.end() ? IrpRecord{} : it->second;
}

bool MayRelease(PIRP irp, const char* what) {
  IrpRegistry& r = Registry();
  std::lock_guard<std::mutex> guard(r.lock);
  IrpRecord* record = FindLocked(r, irp, what);
  if (record == nullptr) return false;
  if (record->state == IrpState::Dispatched) {
    VerifierFail(std::string(what) + " on " + RequestText(irp) + " while a driver owns it (it was sent and not completed)");
    return false;
  }
  return true;
}

struct CompletionRoutineEx {
  PIO_COMPLETION_ROUTINE routine;
  PVOID context;
  PDEVICE_OBJECT device;
};

NTSTATUS NTAPI CompletionRoutineExTrampoline(PDEVICE_OBJECT device, PIRP irp, PVOID context) {
  auto* ex = static_cast<CompletionRoutineEx*>(context);
  NTSTATUS status = ex->routine(device, irp, ex->context);
  ObfDereferenceObject(ex->device);
  delete ex;
  return status;
}

}  // namespace

const char* MajorFunctionName(UCHAR majorFunction) {
  static const char* const names[] = {
      "IRP_MJ_CREATE", "IRP_MJ_CREATE_NAMED_PIPE", "IRP_MJ_CLOSE", "IRP_MJ_READ", "IRP_MJ_WRITE",
      "IRP_MJ_QUERY_INFORMATION", "IRP_MJ_SET_INFORMATION", "IRP_MJ_QUERY_EA", "IRP_MJ_SET_EA",
      "IRP_MJ_FLUSH_BUFFERS", "IRP_MJ_QUERY_VOLUME_INFORMATION", "IRP_MJ_SET_VOLUME_INFORMATION",
      "IRP_MJ_DIRECTORY_CONTROL", "IRP_MJ_FILE_SYSTEM_CONTROL", "IRP_MJ_DEVICE_CONTROL",
      "IRP_MJ_INTERNAL_DEVICE_CONTROL", "IRP_MJ_SHUTDOWN", "IRP_MJ_LOCK_CONTROL", "IRP_MJ_CLEANUP",
      "IRP_MJ_CREATE_MAILSLOT", "IRP_MJ_QUERY_SECURITY", "IRP_MJ_SET_SECURITY", "IRP_MJ_POWER",
      "IRP_MJ_SYSTEM_CONTROL", "IRP_MJ_DEVICE_CHANGE", "IRP_MJ_QUERY_QUOTA", "IRP_MJ_SET_QUOTA", "IRP_MJ_PNP"};
  return majorFunction <= IRP_MJ_MAXIMUM_FUNCTION ? names[majorFunction] : "IRP_MJ_(invalid)";
}

PIRP AllocateIrpOfIoManager(CCHAR stackSize, IrpFinisher finish, PVOID context) {
  IrpRecord record;
  record.finish = finish;
  record.finishContext = context;
  return NewTrackedIrp(stackSize, record);
}

void FreeIrpOfIoManager(PIRP irp) {
  {
    IrpRegistry& r = Registry();
    std::lock_guard<std::mutex> guard(r.lock);
    r.irps.erase(irp);
  }
  std::free(irp);
}

PVOID FinisherContext(PIRP irp) {
  IrpRegistry& r = Registry();
  std::lock_guard<std::mutex> guard(r.lock);
  auto it = r.irps.find(irp);
  return it == r.irps.end() ? nullptr : it->second.finishContext;
}

std::vector<std::string> LiveIrpsOf(const DRIVER_OBJECT* driver) {
  std::vector<std::string> live;
  IrpRegistry& r = Registry();
  std::lock_guard<std::mutex> guard(r.lock);
  for (const auto& [irp, record] : r.irps)
    if (record.allocator == driver && !record.driverMemory && record.finish == nullptr) live.push_back(RequestText(irp));
  return live;
}

}  // namespace platform::kernel

using namespace platform::kernel;
using platform::VerifierFail;

extern "C" {

PIRP NTAPI IoAllocateIrp(CCHAR StackSize, BOOLEAN ChargeQuota) {
  UNREFERENCED_PARAMETER(ChargeQuota);
  IrpRecord record;
  record.allocator = CurrentDriver();
  return NewTrackedIrp(StackSize, record);
}

VOID NTAPI IoInitializeIrp(PIRP Irp, USHORT PacketSize, CCHAR StackSize) {
  InitializeIrpFields(Irp, PacketSize, StackSize);
  IrpRegistry& r = Registry();
  std::lock_guard<std::mutex> guard(r.lock);
  IrpRecord& record = r.irps[Irp];
  record = IrpRecord{};
  record.allocator = CurrentDriver();
  record.driverMemory = true;
}

VOID NTAPI IoFreeIrp(PIRP Irp) {
  if (!MayRelease(Irp, "IoFreeIrp")) return;
  IrpRecord record = RecordCopy(Irp);
  if (record.finish != nullptr || record.driverMemory) {
    VerifierFail("IoFreeIrp on " + IrpText(Irp) + ", which IoAllocateIrp did not allocate");
    return;
  }
  if ((Irp->Flags & IRP_DEALLOCATE_BUFFER) != 0 && Irp->AssociatedIrp.SystemBuffer != nullptr)
    ExFreePool(Irp->AssociatedIrp.SystemBuffer);
  {
    IrpRegistry& r = Registry();
    std::lock_guard<std::mutex> guard(r.lock);
    r.irps.erase(Irp);
  }
  std::free(Irp);
}

VOID NTAPI IoReuseIrp(PIRP Irp, NTSTATUS Iostatus) {
  if (!MayRelease(Irp, "IoReuseIrp")) return;
  UCHAR allocationFlags = Irp->AllocationFlags;
  InitializeIrpFields(Irp, Irp->Size, Irp->StackCount);
  Irp->AllocationFlags = allocationFlags;
  Irp->IoStatus.Status = Iostatus;
  IrpRegistry& r = Registry();
  std::lock_guard<std::mutex> guard(r.lock);
  auto it = r.irps.find(Irp);
  if (it != r.irps.end()) it->second.state = IrpState::Idle;
}

NTSTATUS FASTCALL IofCallDriver(PDEVICE_OBJECT DeviceObject, PIRP Irp) {
  if (IrqlAbove(DISPATCH_LEVEL, "IoCallDriver")) return STATUS_INVALID_DEVICE_STATE;
  {
    IrpRegistry& r = Registry();
    std::lock_guard<std::mutex> guard(r.lock);
    IrpRecord* record = FindLocked(r, Irp, "IoCallDriver");
    if (record == nullptr) return STATUS_INVALID_PARAMETER;
    if (record->state == IrpState::Completed) {
      VerifierFail("IoCallDriver with " + IrpText(Irp) + ", which has completed (IoReuseIrp it first)");
      return STATUS_INVALID_PARAMETER;
    }
    if (Irp->CurrentLocation <= 1) {
      VerifierFail("IoCallDriver of " + RequestText(Irp) + " to " + DeviceText(DeviceObject) +
                   ": no stack location left (the IRP was allocated with too small a stack size)");
      return STATUS_INVALID_PARAMETER;
    }
    record->state = IrpState::Dispatched;
  }
  IoSetNextIrpStackLocation(Irp);
  PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(Irp);
  stack->DeviceObject = DeviceObject;
  PDRIVER_OBJECT driver = DeviceObject->DriverObject;
  if (stack->MajorFunction > IRP_MJ_MAXIMUM_FUNCTION) {
    VerifierFail("IoCallDriver of " + IrpText(Irp) + " with major function " + std::to_string(stack->MajorFunction));
    return STATUS_INVALID_PARAMETER;
  }
  std::string what = "the " + std::string(MajorFunctionName(stack->MajorFunction)) + " dispatch routine of driver " +
                     DriverNameOf(driver);
  DispatchFrameScope frame(Irp, DeviceObject);
  DriverScope scope(driver);
  return CallCheckingIrql(what.c_str(), [&] { return driver->MajorFunction[stack->MajorFunction](DeviceObject, Irp); });
}

VOID FASTCALL IofCompleteRequest(PIRP Irp, CCHAR PriorityBoost) {
  UNREFERENCED_PARAMETER(PriorityBoost);
  if (IrqlAbove(DISPATCH_LEVEL, "IoCompleteRequest")) return;
  ULONG walk = 0;
  if (!BeginCompletion(Irp, &walk)) return;
  while (Irp->CurrentLocation <= Irp->StackCount) {
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(Irp);
    Irp->PendingReturned = (stack->Control & SL_PENDING_RETURNED) != 0;
    bool invoke = ShouldInvoke(stack, Irp);
    PIO_COMPLETION_ROUTINE routine = stack->CompletionRoutine;
    PVOID context = stack->Context;
    PDEVICE_OBJECT upper = StepUp(Irp);
    if (!invoke) {
      // Nobody above looks at this level: the pending mark travels up by itself.
      if (Irp->PendingReturned && Irp->CurrentLocation <= Irp->StackCount) IoMarkIrpPending(Irp);
      continue;
    }
    PDRIVER_OBJECT owner = CompletionRoutineOwner(upper, RecordCopy(Irp));
    NTSTATUS status;
    EnterCompletionRoutine(Irp, walk);
    {
      std::string what = "the completion routine of driver " + DriverNameOf(owner);
      DriverScope scope(owner);
      status = CallCheckingIrql(what.c_str(), [&] { return routine(upper, Irp, context); });
    }
    if (status == STATUS_MORE_PROCESSING_REQUIRED) {
      HoldAfterCompletionRoutine(Irp, walk);
      return;
    }
    if (!ResumeAfterCompletionRoutine(Irp, walk)) return;
  }
  FinishAtTop(Irp);
}

NTSTATUS NTAPI IoSetCompletionRoutineEx(PDEVICE_OBJECT DeviceObject, PIRP Irp, PIO_COMPLETION_ROUTINE CompletionRoutine,
                                        PVOID Context, BOOLEAN InvokeOnSuccess, BOOLEAN InvokeOnError,
                                        BOOLEAN InvokeOnCancel) {
  auto* ex = new (std::nothrow) CompletionRoutineEx{CompletionRoutine, Context, DeviceObject};
  if (ex == nullptr) return STATUS_INSUFFICIENT_RESOURCES;
  // The device (and so its driver) stays until the routine has run.
  ObfReferenceObject(DeviceObject);
  IoSetCompletionRoutine(Irp, CompletionRoutineExTrampoline, ex, InvokeOnSuccess, InvokeOnError, InvokeOnCancel);
  return STATUS_SUCCESS;
}

VOID NTAPI IoAcquireCancelSpinLock(PKIRQL Irql) { KeAcquireSpinLock(&cancelSpinLock, Irql); }

VOID NTAPI IoReleaseCancelSpinLock(KIRQL Irql) { KeReleaseSpinLock(&cancelSpinLock, Irql); }

BOOLEAN NTAPI IoCancelIrp(PIRP Irp) {
  {
    IrpRegistry& r = Registry();
    std::lock_guard<std::mutex> guard(r.lock);
    if (FindLocked(r, Irp, "IoCancelIrp") == nullptr) return FALSE;
  }
  KIRQL irql = PASSIVE_LEVEL;
  IoAcquireCancelSpinLock(&irql);
  __atomic_store_n(&Irp->Cancel, TRUE, __ATOMIC_SEQ_CST);
  PDRIVER_CANCEL routine = IoSetCancelRoutine(Irp, nullptr);
  if (routine == nullptr) {
    IoReleaseCancelSpinLock(irql);
    return FALSE;
  }
  Irp->CancelIrql = irql;
  PDEVICE_OBJECT device = IoGetCurrentIrpStackLocation(Irp)->DeviceObject;
  {
    DriverScope scope(device == nullptr ? nullptr : device->DriverObject);
    routine(device, Irp);
  }
  if (KeGetCurrentIrql() != irql) {
    VerifierFail("the cancel routine of " + DeviceText(device) + " returned without releasing the cancel spin lock");
    IoReleaseCancelSpinLock(irql);
  }
  return TRUE;
}

}  // extern "C"
