#include "bus_interface_standard_control.h"

#include <map>
#include <mutex>
#include <tuple>

#include "../base/verifier.h"
#include "pci_config_control.h"

namespace platform::hal {
namespace {

// One context per function, kept for the life of the process so that a driver that calls through
// an interface it already released is caught instead of touching freed memory.
struct InterfaceContext {
  PciLocation where;
  std::mutex lock;
  LONG references = 0;
};

InterfaceContext& ContextFor(const PciLocation& where) {
  static std::mutex lock;
  static auto* contexts = new std::map<std::tuple<ULONG, ULONG, ULONG>, InterfaceContext>;
  std::lock_guard<std::mutex> guard(lock);
  InterfaceContext& context = (*contexts)[{where.bus, where.device, where.function}];
  context.where = where;
  return context;
}

bool Referenced(InterfaceContext& context, const char* what) {
  std::lock_guard<std::mutex> guard(context.lock);
  if (context.references > 0) return true;
  VerifierFail(std::string("BUS_INTERFACE_STANDARD ") + what + " called after the interface's last dereference");
  return false;
}

VOID NTAPI Reference(PVOID Context) {
  auto& context = *static_cast<InterfaceContext*>(Context);
  std::lock_guard<std::mutex> guard(context.lock);
  ++context.references;
}

VOID NTAPI Dereference(PVOID Context) {
  auto& context = *static_cast<InterfaceContext*>(Context);
  std::lock_guard<std::mutex> guard(context.lock);
  if (context.references == 0) {
    VerifierFail("BUS_INTERFACE_STANDARD dereferenced more often than it was referenced");
    return;
  }
  --context.references;
}

ULONG NTAPI GetBusData(PVOID Context, ULONG DataType, PVOID Buffer, ULONG Offset, ULONG Length) {
  auto& context = *static_cast<InterfaceContext*>(Context);
  if (!Referenced(context, "GetBusData") || DataType != PCI_WHICHSPACE_CONFIG) return 0;
  return ReadPciConfig(context.where.bus, context.where.SlotNumber(), Buffer, Offset, Length,
                       "BUS_INTERFACE_STANDARD GetBusData");
}

ULONG NTAPI SetBusData(PVOID Context, ULONG DataType, PVOID Buffer, ULONG Offset, ULONG Length) {
  auto& context = *static_cast<InterfaceContext*>(Context);
  if (!Referenced(context, "SetBusData") || DataType != PCI_WHICHSPACE_CONFIG) return 0;
  return WritePciConfig(context.where.bus, context.where.SlotNumber(), Buffer, Offset, Length,
                        "BUS_INTERFACE_STANDARD SetBusData");
}

}  // namespace

NTSTATUS FillBusInterfaceStandard(const PciLocation& where, PBUS_INTERFACE_STANDARD iface) {
  if (!PciResources(where)) return STATUS_NO_SUCH_DEVICE;
  InterfaceContext& context = ContextFor(where);
  *iface = BUS_INTERFACE_STANDARD{};
  iface->Size = sizeof(BUS_INTERFACE_STANDARD);
  iface->Version = 1;
  iface->Context = &context;
  iface->InterfaceReference = Reference;
  iface->InterfaceDereference = Dereference;
  iface->SetBusData = SetBusData;
  iface->GetBusData = GetBusData;
  Reference(&context);
  return STATUS_SUCCESS;
}

}  // namespace platform::hal
