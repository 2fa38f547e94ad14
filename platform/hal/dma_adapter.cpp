#include "dma_adapter_control.h"

#include <dlfcn.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "../base/verifier.h"
#include "bus_address_space.h"
#include "../kernel/driver_object_control.h"
#include "../kernel/irql_control.h"
#include "../kernel/mdl.h"

namespace platform::hal {
namespace {

struct Owner {
  const void* moduleBase = nullptr;
  std::string module;
};

Owner OwnerOf(const void* caller) {
  Dl_info info{};
  if (caller == nullptr || dladdr(caller, &info) == 0) return {};
  return {info.dli_fbase, info.dli_fname != nullptr ? info.dli_fname : ""};
}

struct CommonBuffer {
  ULONG length;
  ULONG logical;
  Owner owner;
};

struct ListRecord {
  std::vector<ULONG> busAddresses;
  BOOLEAN writeToDevice;
};

struct Adapter {
  DMA_ADAPTER header;  // first, so the driver's PDMA_ADAPTER is the adapter's address
  ULONG mapRegisters;
  Owner owner;
  std::map<PVOID, CommonBuffer> commonBuffers;
  std::map<PSCATTER_GATHER_LIST, ListRecord> lists;
};

struct DmaState {
  std::mutex lock;
  std::map<PDMA_ADAPTER, std::unique_ptr<Adapter>> adapters;
  // Adapters put back stay allocated, so a driver that calls through one is caught, not crashed.
  std::vector<std::unique_ptr<Adapter>> retired;
  DmaConfiguration configuration;
  DmaFailures failures;
};

DmaState& TheDmaState() {
  static DmaState* state = new DmaState;
  return *state;
}

bool Injected(ULONG& count) {
  if (count == 0) return false;
  --count;
  return true;
}

// The live adapter behind `dmaAdapter` (with the state locked), or nullptr after reporting.
Adapter* LiveAdapter(DmaState& s, PDMA_ADAPTER dmaAdapter, const char* what) {
  auto it = s.adapters.find(dmaAdapter);
  if (it != s.adapters.end()) return it->second.get();
  VerifierFail(std::string(what) + " on a DMA adapter that was put back or never obtained");
  return nullptr;
}

constexpr ULONG kPageSize = BusAddressSpace::kPageSize;

ULONG PagesOf(ULONG64 bytes) { return static_cast<ULONG>((bytes + kPageSize - 1) / kPageSize); }


struct Piece {
  PUCHAR host;
  ULONG length;
};

std::vector<Piece> SplitIntoElements(PUCHAR start, ULONG length, ULONG boundary) {
  std::vector<Piece> pieces;
  for (ULONG done = 0; done < length;) {
    ULONG room = length - done;
    if (boundary != 0) {
      ULONG_PTR address = reinterpret_cast<ULONG_PTR>(start + done);
      ULONG_PTR toBoundary = boundary - address % boundary;
      if (toBoundary < room) room = static_cast<ULONG>(toBoundary);
    }
    pieces.push_back({start + done, room});
    done += room;
  }
  return pieces;
}

void UnmapAll(const std::vector<ULONG>& busAddresses) {
  for (ULONG bus : busAddresses) BusAddressSpace::Instance().Unmap(bus);
}

// ---- the adapter's operations ----------------------------------------------------------------

VOID NTAPI PutDmaAdapter(PDMA_ADAPTER DmaAdapter) {
  if (platform::kernel::IrqlAbove(PASSIVE_LEVEL, "PutDmaAdapter")) return;
  DmaState& s = TheDmaState();
  std::unique_lock<std::mutex> guard(s.lock);
  Adapter* adapter = LiveAdapter(s, DmaAdapter, "PutDmaAdapter");
  if (adapter == nullptr) return;
  size_t buffers = adapter->commonBuffers.size(), lists = adapter->lists.size();
  if (buffers != 0 || lists != 0) {
    guard.unlock();
    VerifierFail("PutDmaAdapter of an adapter that still holds " + std::to_string(buffers) + " common buffer(s) and " +
                 std::to_string(lists) + " scatter-gather list(s)");
    return;
  }
  auto it = s.adapters.find(DmaAdapter);
  s.retired.push_back(std::move(it->second));
  s.adapters.erase(it);
}

PVOID NTAPI AllocateCommonBuffer(PDMA_ADAPTER DmaAdapter, ULONG Length, PPHYSICAL_ADDRESS LogicalAddress,
                           BOOLEAN /*CacheEnabled*/) {
  const void* caller = __builtin_return_address(0);
  if (platform::kernel::IrqlAbove(PASSIVE_LEVEL, "AllocateCommonBuffer")) return nullptr;
  DmaState& s = TheDmaState();
  std::lock_guard<std::mutex> guard(s.lock);
  Adapter* adapter = LiveAdapter(s, DmaAdapter, "AllocateCommonBuffer");
  if (adapter == nullptr || Length == 0 || LogicalAddress == nullptr || Injected(s.failures.allocateCommonBuffer))
    return nullptr;
  void* memory = nullptr;
  size_t bytes = static_cast<size_t>(PagesOf(Length)) * kPageSize;
  if (posix_memalign(&memory, kPageSize, bytes) != 0) return nullptr;
  std::memset(memory, 0, bytes);
  ULONG logical = BusAddressSpace::Instance().Map(memory, Length);
  if (logical == 0) {
    std::free(memory);
    return nullptr;
  }
  adapter->commonBuffers[memory] = CommonBuffer{Length, logical, OwnerOf(caller)};
  LogicalAddress->QuadPart = logical;
  return memory;
}

VOID NTAPI FreeCommonBuffer(PDMA_ADAPTER DmaAdapter, ULONG Length, PHYSICAL_ADDRESS LogicalAddress, PVOID VirtualAddress,
                      BOOLEAN /*CacheEnabled*/) {
  if (platform::kernel::IrqlAbove(PASSIVE_LEVEL, "FreeCommonBuffer")) return;
  DmaState& s = TheDmaState();
  std::string problem;
  {
    std::lock_guard<std::mutex> guard(s.lock);
    Adapter* adapter = LiveAdapter(s, DmaAdapter, "FreeCommonBuffer");
    if (adapter == nullptr) return;
    auto it = adapter->commonBuffers.find(VirtualAddress);
    if (it == adapter->commonBuffers.end()) {
      problem = "an address that is not a common buffer of this adapter (freed twice?)";
    } else if (it->second.length != Length || it->second.logical != LogicalAddress.QuadPart) {
      problem = "a common buffer with a length or logical address other than it was allocated with";
    } else {
      BusAddressSpace::Instance().Unmap(it->second.logical);
      std::free(VirtualAddress);
      adapter->commonBuffers.erase(it);
      return;
    }
  }
  VerifierFail("FreeCommonBuffer of " + problem);
}

NTSTATUS NTAPI GetScatterGatherList(PDMA_ADAPTER DmaAdapter, PDEVICE_OBJECT DeviceObject, PMDL Mdl, PVOID CurrentVa,
                              ULONG Length, PDRIVER_LIST_CONTROL ExecutionRoutine, PVOID Context,
                              BOOLEAN WriteToDevice) {
  if (platform::kernel::IrqlAbove(DISPATCH_LEVEL, "GetScatterGatherList")) return STATUS_INVALID_DEVICE_STATE;
  DmaState& s = TheDmaState();
  PSCATTER_GATHER_LIST list = nullptr;
  {
    std::lock_guard<std::mutex> guard(s.lock);
    Adapter* adapter = LiveAdapter(s, DmaAdapter, "GetScatterGatherList");
    if (adapter == nullptr) return STATUS_INVALID_PARAMETER;
    if (Injected(s.failures.getScatterGatherList)) return s.failures.scatterGatherStatus;
    if (Mdl == nullptr || ExecutionRoutine == nullptr || Length == 0) return STATUS_INVALID_PARAMETER;
    auto* first = static_cast<PUCHAR>(MmGetMdlVirtualAddress(Mdl));
    auto* current = static_cast<PUCHAR>(CurrentVa);
    if (current < first || current + Length > first + MmGetMdlByteCount(Mdl)) {
      VerifierFail("GetScatterGatherList of " + std::to_string(Length) + " bytes that run outside the MDL");
      return STATUS_INVALID_PARAMETER;
    }
    if (ADDRESS_AND_SIZE_TO_SPAN_PAGES(CurrentVa, Length) > adapter->mapRegisters)
      return STATUS_INSUFFICIENT_RESOURCES;
    std::vector<Piece> pieces = SplitIntoElements(current, Length, s.configuration.elementBoundary);
    if (pieces.size() > adapter->mapRegisters) return STATUS_INSUFFICIENT_RESOURCES;
    ListRecord record{{}, WriteToDevice};
    for (const Piece& piece : pieces) {
      ULONG bus = BusAddressSpace::Instance().Map(piece.host, piece.length);
      if (bus == 0) {
        UnmapAll(record.busAddresses);
        return STATUS_INSUFFICIENT_RESOURCES;
      }
      record.busAddresses.push_back(bus);
    }
    list = static_cast<PSCATTER_GATHER_LIST>(
        std::calloc(1, sizeof(SCATTER_GATHER_LIST) + pieces.size() * sizeof(SCATTER_GATHER_ELEMENT)));
    list->NumberOfElements = static_cast<ULONG>(pieces.size());
    for (size_t i = 0; i < pieces.size(); ++i) {
      list->Elements[i].Address.QuadPart = record.busAddresses[i];
      list->Elements[i].Length = pieces[i].length;
    }
    adapter->lists[list] = std::move(record);
  }
  KIRQL old = PASSIVE_LEVEL;
  KeRaiseIrql(DISPATCH_LEVEL, &old);
  PIRP irp = DeviceObject != nullptr ? DeviceObject->CurrentIrp : nullptr;
  platform::kernel::CallCheckingIrql("scatter-gather execution routine",
                                     [&] { ExecutionRoutine(DeviceObject, irp, list, Context); });
  KeLowerIrql(old);
  return STATUS_SUCCESS;
}

VOID NTAPI PutScatterGatherList(PDMA_ADAPTER DmaAdapter, PSCATTER_GATHER_LIST ScatterGather, BOOLEAN WriteToDevice) {
  if (platform::kernel::IrqlAbove(DISPATCH_LEVEL, "PutScatterGatherList")) return;
  DmaState& s = TheDmaState();
  std::string problem;
  {
    std::lock_guard<std::mutex> guard(s.lock);
    Adapter* adapter = LiveAdapter(s, DmaAdapter, "PutScatterGatherList");
    if (adapter == nullptr) return;
    auto it = adapter->lists.find(ScatterGather);
    if (it == adapter->lists.end()) {
      problem = "a list this adapter does not hold (put back twice?)";
    } else if (it->second.writeToDevice != WriteToDevice) {
      problem = "a list with the other transfer direction than it was built for";
    } else {
      UnmapAll(it->second.busAddresses);
      adapter->lists.erase(it);
      std::free(ScatterGather);
      return;
    }
  }
  VerifierFail("PutScatterGatherList of " + problem);
}

const DMA_OPERATIONS kOperations = {
    sizeof(DMA_OPERATIONS), PutDmaAdapter, AllocateCommonBuffer, FreeCommonBuffer, nullptr, nullptr, nullptr,
    nullptr,                nullptr,       nullptr,              nullptr,          GetScatterGatherList,
    PutScatterGatherList,
};

PDMA_ADAPTER GetDmaAdapter(const DEVICE_DESCRIPTION* description, PULONG numberOfMapRegisters, const void* caller) {
  if (platform::kernel::IrqlAbove(PASSIVE_LEVEL, "IoGetDmaAdapter")) return nullptr;
  if (description == nullptr || numberOfMapRegisters == nullptr) return nullptr;
  // Only bus-master devices are modelled; the system DMA controller is not.
  if (description->Version > DEVICE_DESCRIPTION_VERSION2 || !description->Master) return nullptr;
  DmaState& s = TheDmaState();
  std::lock_guard<std::mutex> guard(s.lock);
  if (Injected(s.failures.getDmaAdapter)) return nullptr;
  auto adapter = std::make_unique<Adapter>();
  adapter->header.Version = 1;
  adapter->header.Size = sizeof(DMA_ADAPTER);
  adapter->header.DmaOperations = const_cast<PDMA_OPERATIONS>(&kOperations);
  ULONG needed = description->MaximumLength == 0 ? 1 : PagesOf(description->MaximumLength) + 1;
  ULONG limit = s.configuration.mapRegisterLimit;
  adapter->mapRegisters = limit != 0 && limit < needed ? limit : needed;
  adapter->owner = OwnerOf(caller);
  *numberOfMapRegisters = adapter->mapRegisters;
  PDMA_ADAPTER result = &adapter->header;
  s.adapters[result] = std::move(adapter);
  return result;
}

}  // namespace

void SetDmaConfiguration(const DmaConfiguration& configuration) {
  std::lock_guard<std::mutex> guard(TheDmaState().lock);
  TheDmaState().configuration = configuration;
}

void InjectDmaFailures(const DmaFailures& failures) {
  std::lock_guard<std::mutex> guard(TheDmaState().lock);
  TheDmaState().failures = failures;
}

size_t ReportDmaLeaksOfModule(const void* addressInModule, const std::string& driverName) {
  const void* base = OwnerOf(addressInModule).moduleBase;
  std::vector<std::string> leaks;
  {
    DmaState& s = TheDmaState();
    std::lock_guard<std::mutex> guard(s.lock);
    for (const auto& [handle, adapter] : s.adapters) {
      if (base != nullptr && adapter->owner.moduleBase == base) leaks.push_back("a DMA adapter");
      for (const auto& [address, buffer] : adapter->commonBuffers)
        if (base != nullptr && buffer.owner.moduleBase == base)
          leaks.push_back("a common buffer of " + std::to_string(buffer.length) + " bytes");
    }
  }
  for (const std::string& leak : leaks) VerifierFail(driverName + " unloaded while holding " + leak);
  return leaks.size();
}

// Every driver unload checks its DMA resources once the HAL is in the process.
const bool dmaLeakCheckAdded = [] {
  platform::kernel::AddModuleLeakCheck(ReportDmaLeaksOfModule);
  return true;
}();

}  // namespace platform::hal

extern "C" PDMA_ADAPTER NTAPI IoGetDmaAdapter(PDEVICE_OBJECT /*PhysicalDeviceObject*/,
                                              PDEVICE_DESCRIPTION DeviceDescription, PULONG NumberOfMapRegisters) {
  return platform::hal::GetDmaAdapter(DeviceDescription, NumberOfMapRegisters, __builtin_return_address(0));
}
