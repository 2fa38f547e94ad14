// The class driver's own records of a HID device: the functional device it made for a minidriver
// (what it learned of the device, its ping-pong reads) and one collection device per top-level
// collection (its preparsed data and its opens). Both kinds of device belong to the minidriver's
// driver object; their extensions start with HID_DEVICE_EXTENSION and a kind marker.
#pragma once

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include <wdm.h>

#include "../hidparse/hid_report_descriptor.h"
#include "hidport_api.h"

namespace platform::hidclass {

struct Minidriver;
struct CollectionState;

constexpr ULONG kFdoMarker = 0x4f444648;  // "HFDO"
constexpr ULONG kPdoMarker = 0x4f445048;  // "HPDO"

// The head of every extension the class driver makes.
struct ExtensionHead {
  HID_DEVICE_EXTENSION hid;
  ULONG marker;
  PVOID state;  // FdoState or CollectionState
};

// One ping-pong read: its request, its buffer and the thread that keeps it going.
struct PingPongRead {
  PIRP irp = nullptr;
  std::vector<UCHAR> buffer;
  KEVENT done;
  PVOID thread = nullptr;
  struct FdoState* fdo = nullptr;
};

struct FdoState {
  Minidriver* minidriver = nullptr;
  PDEVICE_OBJECT self = nullptr;
  bool learned = false;
  HID_DEVICE_ATTRIBUTES attributes{};
  // The device ID the minidriver's stack answers ("HID\VIRTUAL_PAD" from a minidriver that names its
  // device itself, "ROOT\..." or "USB\..." from the bus below it).
  std::u16string stackDeviceId;
  platform::hid::DeviceDescription description;
  bool usesReportIds = false;
  USHORT largestInput = 0;  // bytes the minidriver returns for one input report
  std::vector<PDEVICE_OBJECT> collections;
  // Delivery of reports to the collections' opens, and the ping-pong reads.
  KSPIN_LOCK lock;
  PingPongRead reads[2];
  bool readsRunning = false;
  volatile LONG stopping = 0;
};

// One open of a collection: its queue of input reports and its waiting reads.
struct CollectionOpen {
  PFILE_OBJECT file = nullptr;
  std::deque<std::vector<UCHAR>> reports;
  std::deque<PIRP> waitingReads;
};

struct CollectionState {
  FdoState* fdo = nullptr;
  PDEVICE_OBJECT self = nullptr;
  size_t index = 0;
  platform::hid::TopLevelCollection collection;
  std::vector<UCHAR> preparsed;
  UNICODE_STRING interfaceName{};
  bool gone = false;  // surprise-removed or removed: reads fail until the next start
  std::vector<std::unique_ptr<CollectionOpen>> opens;  // under the device's lock
};

// At most this many input reports wait in one open; older ones make room for newer.
constexpr size_t kQueuedReportsPerOpen = 32;

inline FdoState* FdoOf(PDEVICE_OBJECT device) {
  auto* head = static_cast<ExtensionHead*>(device->DeviceExtension);
  return head->marker == kFdoMarker ? static_cast<FdoState*>(head->state) : nullptr;
}
inline CollectionState* CollectionOf(PDEVICE_OBJECT device) {
  auto* head = static_cast<ExtensionHead*>(device->DeviceExtension);
  return head->marker == kPdoMarker ? static_cast<CollectionState*>(head->state) : nullptr;
}

// The minidriver's own dispatch routine for a major function.
NTSTATUS CallMinidriver(FdoState* fdo, PDEVICE_OBJECT device, PIRP irp);

NTSTATUS FdoDispatch(FdoState* fdo, PIRP irp);
NTSTATUS CollectionDispatch(CollectionState* collection, PIRP irp);

// Hands an input report (ID byte first) to the opens of its collection; any IRQL up to DISPATCH.
void DeliverInputReport(FdoState* fdo, const UCHAR* report, ULONG length);

// Creates the child device of top-level collection `index`; null on failure.
PDEVICE_OBJECT CreateCollectionDevice(FdoState* fdo, size_t index);
void DeleteCollectionDevice(PDEVICE_OBJECT device);

// Sends an internal control to the functional device (and so to the minidriver) and waits.
NTSTATUS SendInternalControl(FdoState* fdo, ULONG code, PVOID type3Input, ULONG inputLength, PVOID userBuffer,
                             ULONG outputLength, ULONG_PTR* information);

// The pool tag of the device relations both kinds of device report.
inline constexpr ULONG kRelationsTag = TD_POOL_TAG('H', 'i', 'd', 'R');

// Completes `irp` with `status` and `information`; returns `status`.
inline NTSTATUS CompleteWith(PIRP irp, NTSTATUS status, ULONG_PTR information = 0) {
  irp->IoStatus.Status = status;
  irp->IoStatus.Information = information;
  IoCompleteRequest(irp, IO_NO_INCREMENT);
  return status;
}

}  // namespace platform::hidclass
