// What the HID keyboard and mouse drivers (kbdhid, mouhid) share: a function driver over one HID
// collection PDO that is the port of the class device above it. At start it opens the collection
// below (a file on it, the create sent to the collection itself), takes its preparsed data and
// input report length, and keeps a read pending on it at all times: the completion of each read
// sends the next. Every report that comes back goes to the driver's client (HidPortClient), which
// turns it into class records and hands them on with SendToClassDevice. The class device connects
// with the connect request the client names (a second connect gives STATUS_SHARING_VIOLATION); the
// other internal I/O controls are the client's to answer or go down. Stop, surprise removal and
// removal cancel the pending read, wait until its completion has run, and close the collection.
#pragma once

#include <memory>
#include <vector>

#include "../../include/km/kbdmou.h"
#include "../hidparse/hidpi_api.h"

namespace platform::classdrv {

class HidPortDevice;

class HidPortClient {
 public:
  virtual ~HidPortClient() = default;
  // The connect request of its class (IOCTL_INTERNAL_KEYBOARD_CONNECT, ..._MOUSE_CONNECT).
  virtual ULONG ConnectCode() const = 0;
  // The collection was opened; false refuses it (the start fails).
  virtual bool Prepare(PHIDP_PREPARSED_DATA preparsed) = 0;
  // One input report of the collection's input report length, in the completion of its read: at
  // or below DISPATCH_LEVEL, on whichever thread completed it, one report at a time.
  virtual void TakeReport(HidPortDevice* port, PCHAR report, ULONG length) = 0;
  // The collection closed: whatever was held is forgotten.
  virtual void Forget() = 0;
  // An internal I/O control other than the connects, completed with `status`; false leaves it
  // to go down.
  virtual bool AnswerControl(PIRP irp, NTSTATUS* status) = 0;
};

// The connect data of the class device above; false while none is connected.
bool ConnectedClass(HidPortDevice* port, CONNECT_DATA* connect);

// Hands records to the class device connected above (none while not connected), at
// DISPATCH_LEVEL, through its service callback (a PKEYBOARD_CLASS_SERVICE or
// PMOUSE_CLASS_SERVICE: one taking the records' type).
template <typename Record>
void SendToClassDevice(HidPortDevice* port, std::vector<Record>& records) {
  CONNECT_DATA connect{};
  if (records.empty() || !ConnectedClass(port, &connect)) return;
  using ClassService = VOID(NTAPI*)(PDEVICE_OBJECT, Record*, Record*, PULONG);
  KIRQL old;
  KeRaiseIrql(DISPATCH_LEVEL, &old);
  ULONG consumed = 0;
  reinterpret_cast<ClassService>(connect.ClassService)(connect.ClassDeviceObject, records.data(),
                                                       records.data() + records.size(), &consumed);
  KeLowerIrql(old);
}

// The driver's AddDevice work: its device of `type` over the collection PDO, with its client.
NTSTATUS AddHidPortDevice(PDRIVER_OBJECT driver, PDEVICE_OBJECT pdo, DEVICE_TYPE type,
                          std::unique_ptr<HidPortClient> client);
// The driver's dispatch table and its AddDevice (which calls AddHidPortDevice).
void SetHidPortDispatch(PDRIVER_OBJECT driver, PDRIVER_ADD_DEVICE addDevice);

// The driver entry of a HID port driver whose devices of `Type` each get a `Client`.
template <typename Client, DEVICE_TYPE Type>
NTSTATUS NTAPI AddHidPortDeviceOf(PDRIVER_OBJECT driver, PDEVICE_OBJECT pdo) {
  return AddHidPortDevice(driver, pdo, Type, std::make_unique<Client>());
}
template <typename Client, DEVICE_TYPE Type>
NTSTATUS NTAPI HidPortDriverEntry(PDRIVER_OBJECT driver, PUNICODE_STRING) {
  SetHidPortDispatch(driver, AddHidPortDeviceOf<Client, Type>);
  return STATUS_SUCCESS;
}

}  // namespace platform::classdrv
