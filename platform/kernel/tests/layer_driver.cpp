#include "platform/kernel/tests/layer_driver.h"

#include <algorithm>
#include <cstring>
#include <deque>

#include "platform/base/utf16_text.h"
#include "platform/kernel/driver_object_control.h"
#include "platform/kernel/object_manager_control.h"

namespace kernel_test {
namespace {

std::mutex logLock;
std::vector<std::string> logEntries;

PDRIVER_OBJECT layersDriver = nullptr;
std::vector<Layer*> layers;

// The pending queue, guarded by the cancel spin lock as a classic WDM driver does.
std::deque<PIRP> queue;

Layer* LayerOf(PDEVICE_OBJECT device) { return static_cast<Layer*>(device->DeviceExtension); }

std::string Utf8(const UNICODE_STRING& s) {
  std::string out;
  platform::Utf16ToUtf8(platform::kernel::ViewOf(&s), out);
  return out;
}

VOID NTAPI CancelQueued(PDEVICE_OBJECT, PIRP irp) {
  for (auto it = queue.begin(); it != queue.end(); ++it) {
    if (*it != irp) continue;
    queue.erase(it);
    break;
  }
  IoReleaseCancelSpinLock(irp->CancelIrql);
  irp->IoStatus.Status = STATUS_CANCELLED;
  irp->IoStatus.Information = 0;
  IoCompleteRequest(irp, IO_NO_INCREMENT);
}

NTSTATUS Queue(PIRP irp) {
  KIRQL irql;
  IoAcquireCancelSpinLock(&irql);
  IoMarkIrpPending(irp);
  IoSetCancelRoutine(irp, CancelQueued);
  if (irp->Cancel && IoSetCancelRoutine(irp, nullptr) != nullptr) {
    IoReleaseCancelSpinLock(irql);
    irp->IoStatus.Status = STATUS_CANCELLED;
    irp->IoStatus.Information = 0;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return STATUS_PENDING;
  }
  queue.push_back(irp);
  IoReleaseCancelSpinLock(irql);
  return STATUS_PENDING;
}

PVOID DataBuffer(PDEVICE_OBJECT device, PIRP irp, bool control) {
  ULONG method = control ? METHOD_FROM_CTL_CODE(IoGetCurrentIrpStackLocation(irp)->Parameters.DeviceIoControl.IoControlCode)
                         : ((device->Flags & DO_BUFFERED_IO) ? METHOD_BUFFERED
                            : (device->Flags & DO_DIRECT_IO) ? METHOD_OUT_DIRECT
                                                             : METHOD_NEITHER);
  if (method == METHOD_BUFFERED) return irp->AssociatedIrp.SystemBuffer;
  if (method == METHOD_NEITHER) return irp->UserBuffer;
  return irp->MdlAddress == nullptr ? nullptr : MmGetSystemAddressForMdlSafe(irp->MdlAddress, NormalPagePriority);
}

void NTAPI ServeControl(PDEVICE_OBJECT device, PIRP irp) {
  Layer* layer = LayerOf(device);
  PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
  ULONG method = METHOD_FROM_CTL_CODE(stack->Parameters.DeviceIoControl.IoControlCode);
  const void* input = method == METHOD_NEITHER ? stack->Parameters.DeviceIoControl.Type3InputBuffer
                                               : irp->AssociatedIrp.SystemBuffer;
  ULONG inputLength = stack->Parameters.DeviceIoControl.InputBufferLength;
  layer->seenInputLength = inputLength;
  if (input != nullptr) std::memcpy(layer->seenInput, input, inputLength < 64 ? inputLength : 64);
  if (layer->serveControl != nullptr) {
    irp->IoStatus.Information = 0;
    irp->IoStatus.Status = layer->serveControl(irp);
    return;
  }
  auto* output = static_cast<PUCHAR>(DataBuffer(device, irp, true));
  for (ULONG i = 0; output != nullptr && i < stack->Parameters.DeviceIoControl.OutputBufferLength; ++i)
    output[i] = static_cast<UCHAR>(0xA0 + i);
  irp->IoStatus.Information = layer->bottomInformation;
  irp->IoStatus.Status = layer->bottomStatus;
}

void NTAPI ServeTransfer(PDEVICE_OBJECT device, PIRP irp) {
  PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
  auto* data = static_cast<PUCHAR>(DataBuffer(device, irp, false));
  ULONG length = stack->Parameters.Read.Length;
  if (stack->MajorFunction == IRP_MJ_READ)
    for (ULONG i = 0; data != nullptr && i < length; ++i) data[i] = static_cast<UCHAR>('r' + i % 8);
  irp->IoStatus.Information = length;
  irp->IoStatus.Status = STATUS_SUCCESS;
}

NTSTATUS NTAPI ServeAtBottom(PDEVICE_OBJECT device, PIRP irp) {
  Layer* layer = LayerOf(device);
  PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
  layer->seenMode = irp->RequestorMode;
  switch (stack->MajorFunction) {
    case IRP_MJ_CREATE:
      Log(std::string("create ") + layer->name + " " + Utf8(stack->FileObject->FileName));
      irp->IoStatus.Status = STATUS_SUCCESS;
      break;
    case IRP_MJ_CLEANUP:
      Log(std::string("cleanup ") + layer->name);
      irp->IoStatus.Status = STATUS_SUCCESS;
      break;
    case IRP_MJ_CLOSE:
      Log(std::string("close ") + layer->name);
      irp->IoStatus.Status = STATUS_SUCCESS;
      break;
    default:
      if (layer->pend) return Queue(irp);
      if (stack->MajorFunction == IRP_MJ_DEVICE_CONTROL || stack->MajorFunction == IRP_MJ_INTERNAL_DEVICE_CONTROL)
        ServeControl(device, irp);
      else
        ServeTransfer(device, irp);
  }
  NTSTATUS status = irp->IoStatus.Status;
  IoCompleteRequest(irp, IO_NO_INCREMENT);
  return status;
}

NTSTATUS NTAPI ForwardCompletion(PDEVICE_OBJECT device, PIRP irp, PVOID) {
  Layer* layer = LayerOf(device);
  Log(std::string("done ") + layer->name + (irp->PendingReturned ? " pending" : ""));
  if (irp->PendingReturned) IoMarkIrpPending(irp);
  if (layer->holdCompletion) layer->held = irp;
  if (layer->inCompletionRoutine != nullptr) layer->inCompletionRoutine(irp);
  return layer->holdCompletion ? STATUS_MORE_PROCESSING_REQUIRED : STATUS_SUCCESS;
}

NTSTATUS NTAPI Dispatch(PDEVICE_OBJECT device, PIRP irp) {
  Layer* layer = LayerOf(device);
  if (layer->lower == nullptr) return ServeAtBottom(device, irp);
  IoCopyCurrentIrpStackLocationToNext(irp);
  IoSetCompletionRoutine(irp, ForwardCompletion, nullptr, TRUE, TRUE, TRUE);
  return IoCallDriver(layer->lower, irp);
}

VOID NTAPI Unload(PDRIVER_OBJECT) {}

NTSTATUS NTAPI Entry(PDRIVER_OBJECT driver, PUNICODE_STRING) {
  for (auto& dispatch : driver->MajorFunction) dispatch = Dispatch;
  driver->DriverUnload = Unload;
  return STATUS_SUCCESS;
}

Layer* NewLayer(const char* name, PUNICODE_STRING deviceName, ULONG flags) {
  PDEVICE_OBJECT device = nullptr;
  if (!NT_SUCCESS(IoCreateDevice(layersDriver, sizeof(Layer), deviceName, FILE_DEVICE_UNKNOWN, 0, FALSE, &device)))
    return nullptr;
  Layer* layer = LayerOf(device);
  std::strncpy(layer->name, name, sizeof layer->name - 1);
  layer->self = device;
  layer->bottomStatus = STATUS_SUCCESS;
  device->Flags |= flags;
  device->Flags &= ~DO_DEVICE_INITIALIZING;
  return layer;
}

}  // namespace

void Log(const std::string& entry) {
  std::lock_guard<std::mutex> guard(logLock);
  logEntries.push_back(entry);
}

std::vector<std::string> TakeLog() {
  std::lock_guard<std::mutex> guard(logLock);
  return std::move(logEntries);
}

UNICODE_STRING Text(const char16_t* s) {
  UNICODE_STRING u;
  u.Buffer = const_cast<PWSTR>(s);
  u.Length = static_cast<USHORT>(std::char_traits<char16_t>::length(s) * sizeof(WCHAR));
  u.MaximumLength = u.Length;
  return u;
}

std::vector<Layer*> LoadLayers(const char* bottomName, ULONG deviceFlags, int forwarders) {
  platform::kernel::LoadDriver(u"layers", Entry, u"\\Registry\\Machine\\System\\CurrentControlSet\\Services\\layers",
                               &layersDriver);
  std::u16string name = u"\\Device\\";
  for (const char* c = bottomName; *c != 0; ++c) name += static_cast<char16_t>(*c);
  UNICODE_STRING deviceName = Text(name.c_str());
  layers.clear();
  layers.push_back(NewLayer("bottom", &deviceName, deviceFlags));
  static const char* const names[] = {"middle", "top", "upper4", "upper5"};
  for (int i = 0; i < forwarders; ++i) {
    Layer* layer = NewLayer(names[i], nullptr, deviceFlags);
    layer->lower = IoAttachDeviceToDeviceStack(layer->self, layers.back()->self);
    layers.push_back(layer);
  }
  TakeLog();
  return layers;
}

PDRIVER_OBJECT LayersDriver() { return layersDriver; }

void DeleteLayer(Layer* layer) {
  layers.erase(std::find(layers.begin(), layers.end(), layer));
  if (layer->lower != nullptr) IoDetachDevice(layer->lower);
  IoDeleteDevice(layer->self);
}

void UnloadLayers() {
  for (auto it = layers.rbegin(); it != layers.rend(); ++it) {
    if ((*it)->lower != nullptr) IoDetachDevice((*it)->lower);
    IoDeleteDevice((*it)->self);
  }
  layers.clear();
  platform::kernel::UnloadDriver(layersDriver);
  layersDriver = nullptr;
}

PIRP TakeQueued() {
  KIRQL irql;
  IoAcquireCancelSpinLock(&irql);
  PIRP taken = nullptr;
  while (taken == nullptr && !queue.empty()) {
    PIRP irp = queue.front();
    queue.pop_front();
    if (IoSetCancelRoutine(irp, nullptr) != nullptr) taken = irp;
  }
  IoReleaseCancelSpinLock(irql);
  return taken;
}

size_t QueuedCount() {
  KIRQL irql;
  IoAcquireCancelSpinLock(&irql);
  size_t count = queue.size();
  IoReleaseCancelSpinLock(irql);
  return count;
}

}  // namespace kernel_test
