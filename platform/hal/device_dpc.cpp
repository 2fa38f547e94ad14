#include "device_dpc.h"

#include <map>
#include <mutex>

#include "../base/verifier.h"
#include "../kernel/io_structures.h"

namespace platform::hal {
namespace {

struct DpcRoutines {
  std::mutex lock;
  std::map<PDEVICE_OBJECT, PIO_DPC_ROUTINE> byDevice;
};

DpcRoutines& Routines() {
  static DpcRoutines* routines = new DpcRoutines;
  return *routines;
}

PIO_DPC_ROUTINE RoutineOf(PDEVICE_OBJECT device) {
  DpcRoutines& r = Routines();
  std::lock_guard<std::mutex> guard(r.lock);
  auto it = r.byDevice.find(device);
  return it == r.byDevice.end() ? nullptr : it->second;
}

PKDPC DpcOf(PDEVICE_OBJECT device) { return reinterpret_cast<PKDPC>(&device->Dpc); }

// The kernel calls deferred routines with the kernel's signature; the device's routine has the
// I/O manager's, so it is called from here rather than through a cast pointer.
VOID NTAPI RunDeviceDpc(PKDPC Dpc, PVOID DeferredContext, PVOID SystemArgument1, PVOID SystemArgument2) {
  auto* device = static_cast<PDEVICE_OBJECT>(DeferredContext);
  if (PIO_DPC_ROUTINE routine = RoutineOf(device))
    routine(Dpc, device, static_cast<PIRP>(SystemArgument1), SystemArgument2);
}

}  // namespace
}  // namespace platform::hal

extern "C" VOID NTAPI IoInitializeDpcRequest(PDEVICE_OBJECT DeviceObject, PIO_DPC_ROUTINE DpcRoutine) {
  {
    auto& r = platform::hal::Routines();
    std::lock_guard<std::mutex> guard(r.lock);
    r.byDevice[DeviceObject] = DpcRoutine;
  }
  KeInitializeDpc(platform::hal::DpcOf(DeviceObject), platform::hal::RunDeviceDpc, DeviceObject);
}

extern "C" VOID NTAPI IoRequestDpc(PDEVICE_OBJECT DeviceObject, PIRP Irp, PVOID Context) {
  if (platform::hal::RoutineOf(DeviceObject) == nullptr) {
    platform::VerifierFail("IoRequestDpc for a device object whose DPC was never initialized (IoInitializeDpcRequest)");
    return;
  }
  KeInsertQueueDpc(platform::hal::DpcOf(DeviceObject), Irp, Context);
}
