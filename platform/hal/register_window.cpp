#include "register_window.h"

#include <sys/mman.h>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>

#include "../base/verifier.h"
#include "hex_text.h"
#include "pci_bus.h"
#include "../kernel/irql_control.h"

namespace platform::hal {
namespace {

constexpr uintptr_t kMappedPageSize = 4096;
// Address space reserved for windows. Window addresses are never reused, so a stale pointer
// always lands in an unmapped window and is named as such. An x86 process has 4 GiB in all.
#ifdef _WIN64
constexpr size_t kArenaSize = size_t{1} << 32;
#else
constexpr size_t kArenaSize = size_t{1} << 28;
#endif

struct Window {
  uintptr_t begin;  // address MmMapIoSpace returned
  SIZE_T length;
  std::shared_ptr<PciFunction> function;
  int bar;
  ULONG barOffset;  // of `begin` within the BAR
  bool unmapped = false;
};

struct WindowState {
  std::shared_mutex lock;
  uintptr_t arena = 0;
  uintptr_t next = 0;
  std::map<uintptr_t, Window> byBegin;
};

WindowState& TheWindowState() {
  static WindowState* state = new WindowState;
  return *state;
}

// Reserves `bytes` of the arena (inaccessible address space); 0 when it is used up.
uintptr_t ReserveAddresses(WindowState& s, size_t bytes) {
  if (s.arena == 0) {
    void* p = mmap(nullptr, kArenaSize, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p == MAP_FAILED) return 0;
    s.arena = reinterpret_cast<uintptr_t>(p);
    s.next = s.arena;
  }
  if (s.next + bytes > s.arena + kArenaSize) return 0;
  uintptr_t start = s.next;
  s.next += bytes;
  return start;
}

// Where a register access goes: the device function, BAR and offset, or nothing when refused.
struct Target {
  std::shared_ptr<PciFunction> function;
  int bar;
  ULONG offset;
};

std::optional<Target> Resolve(const volatile void* reg, int width, const char* what) {
  uintptr_t address = reinterpret_cast<uintptr_t>(const_cast<void*>(reg));
  WindowState& s = TheWindowState();
  std::string problem;
  {
    std::shared_lock<std::shared_mutex> guard(s.lock);
    auto it = s.byBegin.upper_bound(address);
    if (it != s.byBegin.begin()) {
      const Window& w = std::prev(it)->second;
      bool inside = address + width <= w.begin + w.length;
      if (w.unmapped && address < w.begin + w.length)
        problem = "a register window after MmUnmapIoSpace";
      else if (inside && address % width != 0)
        problem = "a register address not aligned to its width";
      else if (inside)
        return Target{w.function, w.bar, static_cast<ULONG>(w.barOffset + (address - w.begin))};
    }
  }
  if (problem.empty()) problem = "an address outside every mapped register window";
  VerifierFail(std::string(what) + " at " + HexText(address) + " touches " + problem);
  return std::nullopt;
}

ULONG ReadRegister(const volatile void* reg, int width, const char* what) {
  ULONG allOnes = width == 4 ? 0xFFFFFFFFu : (1u << (8 * width)) - 1;
  std::optional<Target> target = Resolve(reg, width, what);
  if (!target) return allOnes;
  PciDeviceModel* model = target->function->model.load();
  if (model == nullptr) return allOnes;
  return model->ReadRegister(target->bar, target->offset, width);
}

void WriteRegister(volatile void* reg, int width, ULONG value, const char* what) {
  std::optional<Target> target = Resolve(reg, width, what);
  if (!target) return;
  if (PciDeviceModel* model = target->function->model.load())
    model->WriteRegister(target->bar, target->offset, width, value);
}

PVOID MapWindow(PHYSICAL_ADDRESS physical, SIZE_T length) {
  if (length == 0 || physical.QuadPart < 0) return nullptr;
  auto hit = FindPciBar(static_cast<ULONG64>(physical.QuadPart), length);
  if (!hit) return nullptr;
  uintptr_t pageOffset = static_cast<uintptr_t>(physical.QuadPart) % kMappedPageSize;
  size_t pages = (pageOffset + length + kMappedPageSize - 1) / kMappedPageSize;
  WindowState& s = TheWindowState();
  std::unique_lock<std::shared_mutex> guard(s.lock);
  uintptr_t start = ReserveAddresses(s, (pages + 1) * kMappedPageSize);  // a guard page behind each window
  if (start == 0) return nullptr;
  Window w{start + pageOffset, length, hit->function, hit->bar, hit->offset};
  s.byBegin[w.begin] = w;
  return reinterpret_cast<PVOID>(w.begin);
}

void UnmapWindow(PVOID base, SIZE_T length) {
  WindowState& s = TheWindowState();
  std::string problem;
  {
    std::unique_lock<std::shared_mutex> guard(s.lock);
    auto it = s.byBegin.find(reinterpret_cast<uintptr_t>(base));
    if (it == s.byBegin.end()) {
      problem = "an address MmMapIoSpace did not return";
    } else if (it->second.unmapped) {
      problem = "a window already unmapped";
    } else if (it->second.length != length) {
      problem = "a window of " + std::to_string(it->second.length) + " bytes with a length of " + std::to_string(length);
    } else {
      it->second.unmapped = true;
      it->second.function.reset();
      return;
    }
  }
  VerifierFail("MmUnmapIoSpace of " + problem);
}

}  // namespace
}  // namespace platform::hal

extern "C" PVOID NTAPI MmMapIoSpace(PHYSICAL_ADDRESS PhysicalAddress, SIZE_T NumberOfBytes, MEMORY_CACHING_TYPE) {
  if (platform::kernel::IrqlAbove(DISPATCH_LEVEL, "MmMapIoSpace")) return nullptr;
  return platform::hal::MapWindow(PhysicalAddress, NumberOfBytes);
}

extern "C" VOID NTAPI MmUnmapIoSpace(PVOID BaseAddress, SIZE_T NumberOfBytes) {
  if (platform::kernel::IrqlAbove(DISPATCH_LEVEL, "MmUnmapIoSpace")) return;
  platform::hal::UnmapWindow(BaseAddress, NumberOfBytes);
}

extern "C" UCHAR NTAPI READ_REGISTER_UCHAR(volatile UCHAR* Register) {
  return static_cast<UCHAR>(platform::hal::ReadRegister(Register, 1, "READ_REGISTER_UCHAR"));
}

extern "C" USHORT NTAPI READ_REGISTER_USHORT(volatile USHORT* Register) {
  return static_cast<USHORT>(platform::hal::ReadRegister(Register, 2, "READ_REGISTER_USHORT"));
}

extern "C" ULONG NTAPI READ_REGISTER_ULONG(volatile ULONG* Register) {
  return platform::hal::ReadRegister(Register, 4, "READ_REGISTER_ULONG");
}

extern "C" VOID NTAPI WRITE_REGISTER_UCHAR(volatile UCHAR* Register, UCHAR Value) {
  platform::hal::WriteRegister(Register, 1, Value, "WRITE_REGISTER_UCHAR");
}

extern "C" VOID NTAPI WRITE_REGISTER_USHORT(volatile USHORT* Register, USHORT Value) {
  platform::hal::WriteRegister(Register, 2, Value, "WRITE_REGISTER_USHORT");
}

extern "C" VOID NTAPI WRITE_REGISTER_ULONG(volatile ULONG* Register, ULONG Value) {
  platform::hal::WriteRegister(Register, 4, Value, "WRITE_REGISTER_ULONG");
}
