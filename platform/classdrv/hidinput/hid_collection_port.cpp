#include "hid_collection_port.h"

#include "../hidclass/hidclass_api.h"

namespace platform::classdrv {

class HidPortDevice {
 public:
  PDEVICE_OBJECT self = nullptr;
  PDEVICE_OBJECT lower = nullptr;
  PDEVICE_OBJECT pdo = nullptr;
  std::unique_ptr<HidPortClient> client;
  KSPIN_LOCK lock;
  CONNECT_DATA connect{};
  bool connected = false;
  // The open collection, and the one read kept pending on it: the completion of each read sends
  // the next, so reports never wait at the collection for a thread of ours to be scheduled.
  HANDLE handle = nullptr;
  PFILE_OBJECT file = nullptr;
  std::vector<UCHAR> preparsed;
  ULONG reportLength = 0;
  PIRP read = nullptr;
  std::vector<UCHAR> readBuffer;
  KSPIN_LOCK readLock;
  bool readsEnding = false;  // under readLock: no further read is sent
  KEVENT readsEnded;         // set once the last read has completed and none will follow
  volatile LONG readHandoff = 0;
};

namespace {

HidPortDevice* PortOf(PDEVICE_OBJECT device) { return *static_cast<HidPortDevice**>(device->DeviceExtension); }

NTSTATUS Complete(PIRP irp, NTSTATUS status) {
  irp->IoStatus.Status = status;
  irp->IoStatus.Information = 0;
  IoCompleteRequest(irp, IO_NO_INCREMENT);
  return status;
}

NTSTATUS NTAPI Signal(PDEVICE_OBJECT, PIRP, PVOID context) {
  KeSetEvent(static_cast<PKEVENT>(context), IO_NO_INCREMENT, FALSE);
  return STATUS_MORE_PROCESSING_REQUIRED;
}

// Sends a create, cleanup or close of the port's file to the collection below.
NTSTATUS SendFileRequest(HidPortDevice* p, UCHAR major) {
  PIRP irp = IoAllocateIrp(p->lower->StackSize, FALSE);
  if (irp == nullptr) return STATUS_INSUFFICIENT_RESOURCES;
  KEVENT done;
  KeInitializeEvent(&done, NotificationEvent, FALSE);
  irp->IoStatus.Status = STATUS_NOT_SUPPORTED;
  PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(irp);
  next->MajorFunction = major;
  next->FileObject = p->file;
  IoSetCompletionRoutine(irp, Signal, &done, TRUE, TRUE, TRUE);
  IoCallDriver(p->lower, irp);
  KeWaitForSingleObject(&done, Executive, KernelMode, FALSE, nullptr);
  NTSTATUS status = irp->IoStatus.Status;
  IoFreeIrp(irp);
  return status;
}

NTSTATUS CollectionControl(HidPortDevice* p, ULONG code, PVOID out, ULONG outLength) {
  KEVENT done;
  KeInitializeEvent(&done, NotificationEvent, FALSE);
  IO_STATUS_BLOCK iosb{};
  PIRP irp = IoBuildDeviceIoControlRequest(code, p->lower, nullptr, 0, out, outLength, TRUE, &done, &iosb);
  if (irp == nullptr) return STATUS_INSUFFICIENT_RESOURCES;
  NTSTATUS status = IoCallDriver(p->lower, irp);
  if (status == STATUS_PENDING) {
    KeWaitForSingleObject(&done, Executive, KernelMode, FALSE, nullptr);
    status = iosb.Status;
  }
  return status;
}

// Who sends the next read when one completes: the completion routine, or, when the read completed
// before IoCallDriver returned, the sender's own loop (so completions never nest).
enum ReadHandoff : LONG { kReadSending, kReadSent, kReadCompletedWhileSending };

NTSTATUS NTAPI ReadDone(PDEVICE_OBJECT, PIRP irp, PVOID context);

// Makes the read ready to send again; false once reads are ending.
bool PrepareRead(HidPortDevice* p) {
  KIRQL irql;
  KeAcquireSpinLock(&p->readLock, &irql);
  bool send = !p->readsEnding;
  if (send) {
    IoReuseIrp(p->read, STATUS_NOT_SUPPORTED);
    p->read->AssociatedIrp.SystemBuffer = p->readBuffer.data();
    PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(p->read);
    next->MajorFunction = IRP_MJ_READ;
    next->Parameters.Read.Length = p->reportLength;
    next->FileObject = p->file;
    IoSetCompletionRoutine(p->read, ReadDone, p, TRUE, TRUE, TRUE);
    InterlockedExchange(&p->readHandoff, kReadSending);
  }
  KeReleaseSpinLock(&p->readLock, irql);
  return send;
}

// Sends reads until one stays pending; at or below DISPATCH_LEVEL.
void SendReads(HidPortDevice* p) {
  while (PrepareRead(p)) {
    IoCallDriver(p->lower, p->read);
    if (InterlockedCompareExchange(&p->readHandoff, kReadSent, kReadSending) == kReadSending) return;
  }
  KeSetEvent(&p->readsEnded, IO_NO_INCREMENT, FALSE);
}

void EndReads(HidPortDevice* p) {
  KIRQL irql;
  KeAcquireSpinLock(&p->readLock, &irql);
  p->readsEnding = true;
  KeReleaseSpinLock(&p->readLock, irql);
}

NTSTATUS NTAPI ReadDone(PDEVICE_OBJECT, PIRP irp, PVOID context) {
  auto* p = static_cast<HidPortDevice*>(context);
  if (NT_SUCCESS(irp->IoStatus.Status))
    p->client->TakeReport(p, reinterpret_cast<PCHAR>(p->readBuffer.data()), p->reportLength);
  else
    EndReads(p);  // the collection went, or the read was cancelled
  if (InterlockedCompareExchange(&p->readHandoff, kReadCompletedWhileSending, kReadSending) != kReadSending)
    SendReads(p);
  return STATUS_MORE_PROCESSING_REQUIRED;
}

NTSTATUS OpenCollectionFile(HidPortDevice* p) {
  WCHAR name[128];
  ULONG length = 0;
  NTSTATUS status =
      IoGetDeviceProperty(p->pdo, DevicePropertyPhysicalDeviceObjectName, sizeof name - sizeof(WCHAR), name, &length);
  if (!NT_SUCCESS(status)) return status;
  name[length / sizeof(WCHAR)] = 0;
  UNICODE_STRING text;
  RtlInitUnicodeString(&text, name);
  OBJECT_ATTRIBUTES attributes;
  InitializeObjectAttributes(&attributes, &text, OBJ_KERNEL_HANDLE, nullptr, nullptr);
  IO_STATUS_BLOCK iosb{};
  status = ZwCreateFile(&p->handle, GENERIC_READ, &attributes, &iosb, nullptr, 0, FILE_SHARE_READ | FILE_SHARE_WRITE,
                        FILE_OPEN, 0, nullptr, 0);
  if (!NT_SUCCESS(status)) return status;
  status = ObReferenceObjectByHandle(p->handle, 0, *IoFileObjectType, KernelMode, reinterpret_cast<PVOID*>(&p->file), nullptr);
  if (NT_SUCCESS(status)) status = SendFileRequest(p, IRP_MJ_CREATE);
  return status;
}

NTSTATUS ReadPreparsedData(HidPortDevice* p) {
  HID_COLLECTION_INFORMATION info{};
  NTSTATUS status = CollectionControl(p, IOCTL_HID_GET_COLLECTION_INFORMATION, &info, sizeof info);
  if (!NT_SUCCESS(status)) return status;
  p->preparsed.assign(info.DescriptorSize, 0);
  status = CollectionControl(p, IOCTL_HID_GET_COLLECTION_DESCRIPTOR, p->preparsed.data(), info.DescriptorSize);
  if (!NT_SUCCESS(status)) return status;
  auto* preparsed = reinterpret_cast<PHIDP_PREPARSED_DATA>(p->preparsed.data());
  HIDP_CAPS caps{};
  if (HidP_GetCaps(preparsed, &caps) != HIDP_STATUS_SUCCESS || caps.InputReportByteLength == 0 ||
      !p->client->Prepare(preparsed))
    return STATUS_DEVICE_CONFIGURATION_ERROR;
  p->reportLength = caps.InputReportByteLength;
  return STATUS_SUCCESS;
}

NTSTATUS StartReads(HidPortDevice* p) {
  p->read = IoAllocateIrp(p->lower->StackSize, FALSE);
  if (p->read == nullptr) return STATUS_INSUFFICIENT_RESOURCES;
  p->readBuffer.assign(p->reportLength, 0);
  p->readsEnding = false;
  KeClearEvent(&p->readsEnded);
  SendReads(p);
  return STATUS_SUCCESS;
}

// Ends the pending read and waits until its completion has run. Once reads are ending the read is
// not reused, so the cancel reaches it wherever it is: pending (its cancel routine), on its way
// down (the collection sees the cancel flag before it waits), or completing.
void StopReads(HidPortDevice* p) {
  if (p->read == nullptr) return;
  EndReads(p);
  IoCancelIrp(p->read);
  KeWaitForSingleObject(&p->readsEnded, Executive, KernelMode, FALSE, nullptr);
  IoFreeIrp(p->read);
  p->read = nullptr;
}

NTSTATUS OpenCollection(HidPortDevice* p) {
  NTSTATUS status = OpenCollectionFile(p);
  if (NT_SUCCESS(status)) status = ReadPreparsedData(p);
  if (NT_SUCCESS(status)) status = StartReads(p);
  return status;
}

void CloseCollection(HidPortDevice* p) {
  StopReads(p);
  if (p->file != nullptr) {
    SendFileRequest(p, IRP_MJ_CLEANUP);
    SendFileRequest(p, IRP_MJ_CLOSE);
    ObfDereferenceObject(p->file);
    p->file = nullptr;
  }
  if (p->handle != nullptr) ZwClose(p->handle);
  p->handle = nullptr;
  p->client->Forget();
}

NTSTATUS ForwardAndWait(HidPortDevice* p, PIRP irp) {
  KEVENT done;
  KeInitializeEvent(&done, NotificationEvent, FALSE);
  IoCopyCurrentIrpStackLocationToNext(irp);
  IoSetCompletionRoutine(irp, Signal, &done, TRUE, TRUE, TRUE);
  if (IoCallDriver(p->lower, irp) == STATUS_PENDING) KeWaitForSingleObject(&done, Executive, KernelMode, FALSE, nullptr);
  return irp->IoStatus.Status;
}

NTSTATUS PassDown(HidPortDevice* p, PIRP irp) {
  IoSkipCurrentIrpStackLocation(irp);
  return IoCallDriver(p->lower, irp);
}

NTSTATUS NTAPI DispatchPnp(PDEVICE_OBJECT device, PIRP irp) {
  HidPortDevice* p = PortOf(device);
  switch (IoGetCurrentIrpStackLocation(irp)->MinorFunction) {
    case IRP_MN_START_DEVICE: {
      NTSTATUS status = ForwardAndWait(p, irp);
      if (NT_SUCCESS(status)) status = OpenCollection(p);
      if (!NT_SUCCESS(status)) CloseCollection(p);
      return Complete(irp, status);
    }
    case IRP_MN_STOP_DEVICE:
    case IRP_MN_SURPRISE_REMOVAL:
      CloseCollection(p);
      irp->IoStatus.Status = STATUS_SUCCESS;
      return PassDown(p, irp);
    case IRP_MN_REMOVE_DEVICE: {
      CloseCollection(p);
      irp->IoStatus.Status = STATUS_SUCCESS;
      NTSTATUS status = PassDown(p, irp);
      IoDetachDevice(p->lower);
      PDEVICE_OBJECT self = p->self;
      delete p;
      IoDeleteDevice(self);
      return status;
    }
    default: return PassDown(p, irp);
  }
}

NTSTATUS Connect(HidPortDevice* p, PIRP irp) {
  PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
  auto* data = static_cast<PCONNECT_DATA>(stack->Parameters.DeviceIoControl.Type3InputBuffer);
  if (data == nullptr || stack->Parameters.DeviceIoControl.InputBufferLength < sizeof(CONNECT_DATA))
    return Complete(irp, STATUS_INVALID_PARAMETER);
  KIRQL irql;
  KeAcquireSpinLock(&p->lock, &irql);
  NTSTATUS status = p->connected ? STATUS_SHARING_VIOLATION : STATUS_SUCCESS;
  if (!p->connected) {
    p->connect = *data;
    p->connected = true;
  }
  KeReleaseSpinLock(&p->lock, irql);
  return Complete(irp, status);
}

NTSTATUS NTAPI DispatchInternalControl(PDEVICE_OBJECT device, PIRP irp) {
  HidPortDevice* p = PortOf(device);
  ULONG code = IoGetCurrentIrpStackLocation(irp)->Parameters.DeviceIoControl.IoControlCode;
  if (code == p->client->ConnectCode()) return Connect(p, irp);
  if (code == IOCTL_INTERNAL_KEYBOARD_DISCONNECT || code == IOCTL_INTERNAL_MOUSE_DISCONNECT)
    return Complete(irp, STATUS_NOT_IMPLEMENTED);
  NTSTATUS answered = STATUS_SUCCESS;
  if (p->client->AnswerControl(irp, &answered)) return answered;
  return PassDown(p, irp);
}

NTSTATUS NTAPI DispatchPassDown(PDEVICE_OBJECT device, PIRP irp) { return PassDown(PortOf(device), irp); }

NTSTATUS NTAPI DispatchPower(PDEVICE_OBJECT device, PIRP irp) {
  PoStartNextPowerIrp(irp);
  IoSkipCurrentIrpStackLocation(irp);
  return PoCallDriver(PortOf(device)->lower, irp);
}

NTSTATUS NTAPI DispatchCreateClose(PDEVICE_OBJECT, PIRP irp) { return Complete(irp, STATUS_SUCCESS); }

VOID NTAPI Unload(PDRIVER_OBJECT) {}

}  // namespace

bool ConnectedClass(HidPortDevice* p, CONNECT_DATA* connect) {
  KIRQL irql;
  KeAcquireSpinLock(&p->lock, &irql);
  *connect = p->connect;
  bool connected = p->connected;
  KeReleaseSpinLock(&p->lock, irql);
  return connected;
}

NTSTATUS AddHidPortDevice(PDRIVER_OBJECT driver, PDEVICE_OBJECT pdo, DEVICE_TYPE type,
                          std::unique_ptr<HidPortClient> client) {
  PDEVICE_OBJECT device = nullptr;
  NTSTATUS status = IoCreateDevice(driver, sizeof(HidPortDevice*), nullptr, type, 0, FALSE, &device);
  if (!NT_SUCCESS(status)) return status;
  auto* p = new HidPortDevice();
  p->self = device;
  p->pdo = pdo;
  p->client = std::move(client);
  KeInitializeSpinLock(&p->lock);
  KeInitializeSpinLock(&p->readLock);
  KeInitializeEvent(&p->readsEnded, NotificationEvent, TRUE);
  *static_cast<HidPortDevice**>(device->DeviceExtension) = p;
  p->lower = IoAttachDeviceToDeviceStack(device, pdo);
  if (p->lower == nullptr) {
    delete p;
    IoDeleteDevice(device);
    return STATUS_NO_SUCH_DEVICE;
  }
  device->Flags |= DO_BUFFERED_IO | DO_POWER_PAGABLE;
  device->Flags &= ~DO_DEVICE_INITIALIZING;
  return STATUS_SUCCESS;
}

void SetHidPortDispatch(PDRIVER_OBJECT driver, PDRIVER_ADD_DEVICE addDevice) {
  for (PDRIVER_DISPATCH& entry : driver->MajorFunction) entry = DispatchPassDown;
  driver->MajorFunction[IRP_MJ_CREATE] = DispatchCreateClose;
  driver->MajorFunction[IRP_MJ_CLOSE] = DispatchCreateClose;
  driver->MajorFunction[IRP_MJ_PNP] = DispatchPnp;
  driver->MajorFunction[IRP_MJ_POWER] = DispatchPower;
  driver->MajorFunction[IRP_MJ_INTERNAL_DEVICE_CONTROL] = DispatchInternalControl;
  driver->DriverExtension->AddDevice = addDevice;
  driver->DriverUnload = Unload;
}

}  // namespace platform::classdrv
