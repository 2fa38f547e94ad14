#include "bus_address_space.h"

#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <shared_mutex>

#include "../base/verifier.h"
#include "hex_text.h"

namespace platform::hal {
namespace {

struct Mapping {
  ULONG busBegin;   // first mapped byte
  size_t length;    // mapped bytes
  ULONG64 rangeEnd; // end of the bus pages taken, guard page included
  unsigned char* host;
};

struct SpaceState {
  // Readers (device DMA) hold the lock shared while they copy, so an unmap waits for copies under
  // way and no copy touches memory after its mapping is gone.
  mutable std::shared_mutex lock;
  std::map<ULONG, Mapping> byRangeStart;  // key: first bus page of the range
  ULONG64 nextFit = BusAddressSpace::kFirstAddress;
};

SpaceState& TheSpaceState() {
  static SpaceState* state = new SpaceState;  // never destroyed: devices may still run at exit
  return *state;
}

ULONG64 PagesFor(ULONG64 pageOffset, size_t length) {
  return (pageOffset + length + BusAddressSpace::kPageSize - 1) / BusAddressSpace::kPageSize;
}

// First free range of `bytes` at or after `from`, below the end of the space; 0 when none.
ULONG64 FreeRangeFrom(const SpaceState& s, ULONG64 from, ULONG64 bytes) {
  ULONG64 candidate = from;
  auto it = s.byRangeStart.upper_bound(static_cast<ULONG>(candidate));
  if (it != s.byRangeStart.begin()) {
    auto before = std::prev(it);
    if (before->second.rangeEnd > candidate) candidate = before->second.rangeEnd;
  }
  for (; it != s.byRangeStart.end() && it->first < candidate + bytes; ++it) candidate = it->second.rangeEnd;
  return candidate + bytes <= BusAddressSpace::kEndAddress ? candidate : 0;
}

// The host bytes behind [busAddress, busAddress + length), or nullptr when some byte is unmapped.
unsigned char* HostFor(const SpaceState& s, ULONG busAddress, size_t length) {
  auto it = s.byRangeStart.upper_bound(busAddress);
  if (it == s.byRangeStart.begin()) return nullptr;
  const Mapping& m = std::prev(it)->second;
  ULONG64 end = static_cast<ULONG64>(busAddress) + length;
  if (busAddress < m.busBegin || end > m.busBegin + static_cast<ULONG64>(m.length)) return nullptr;
  return m.host + (busAddress - m.busBegin);
}

bool ReportUnmapped(const char* what, ULONG busAddress, size_t length) {
  VerifierFail(std::string("device ") + what + " of " + std::to_string(length) + " bytes at bus address " +
               HexText(busAddress) + " reaches memory that no DMA mapping covers");
  return false;
}

// Runs `copy` on the host bytes behind the bus range while no mapping can change.
template <typename CopyFn>
bool Copy(ULONG busAddress, size_t length, const char* what, CopyFn copy) {
  SpaceState& s = TheSpaceState();
  {
    std::shared_lock<std::shared_mutex> guard(s.lock);
    if (unsigned char* host = HostFor(s, busAddress, length)) {
      copy(host);
      return true;
    }
  }
  return ReportUnmapped(what, busAddress, length);
}

}  // namespace

BusAddressSpace& BusAddressSpace::Instance() {
  static BusAddressSpace* space = new BusAddressSpace;
  return *space;
}

ULONG BusAddressSpace::Map(void* host, size_t length) {
  if (length == 0 || length > kEndAddress - kFirstAddress) return 0;
  ULONG64 pageOffset = reinterpret_cast<uintptr_t>(host) % kPageSize;
  ULONG64 bytes = (PagesFor(pageOffset, length) + 1) * kPageSize;  // one guard page behind
  SpaceState& s = TheSpaceState();
  std::unique_lock<std::shared_mutex> guard(s.lock);
  ULONG64 start = FreeRangeFrom(s, s.nextFit, bytes);
  if (start == 0) start = FreeRangeFrom(s, kFirstAddress, bytes);
  if (start == 0) return 0;
  ULONG busBegin = static_cast<ULONG>(start + pageOffset);
  s.byRangeStart[static_cast<ULONG>(start)] =
      Mapping{busBegin, length, start + bytes, static_cast<unsigned char*>(host)};
  s.nextFit = start + bytes;
  return busBegin;
}

bool BusAddressSpace::Unmap(ULONG busAddress) {
  SpaceState& s = TheSpaceState();
  std::unique_lock<std::shared_mutex> guard(s.lock);
  auto it = s.byRangeStart.find(busAddress - busAddress % kPageSize);
  if (it == s.byRangeStart.end() || it->second.busBegin != busAddress) return false;
  s.byRangeStart.erase(it);
  return true;
}

size_t BusAddressSpace::MappingCount() const {
  std::shared_lock<std::shared_mutex> guard(TheSpaceState().lock);
  return TheSpaceState().byRangeStart.size();
}

bool BusAddressSpace::ReadBus(ULONG busAddress, void* buffer, size_t length) {
  return Copy(busAddress, length, "read", [&](unsigned char* host) { std::memcpy(buffer, host, length); });
}

bool BusAddressSpace::WriteBus(ULONG busAddress, const void* buffer, size_t length) {
  return Copy(busAddress, length, "write", [&](unsigned char* host) { std::memcpy(host, buffer, length); });
}

}  // namespace platform::hal
