#include "pool_control.h"

#include <dlfcn.h>

#include <cstdlib>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "../base/verifier.h"
#include "irql_control.h"

namespace platform::kernel {
namespace {

struct Record {
  SIZE_T size;
  ULONG tag;
  POOL_TYPE type;
  const void* moduleBase;
  std::string module;
};

struct PoolState {
  std::mutex lock;
  std::unordered_map<const void*, Record> live;
  std::map<ULONG, PoolTagUse> byTag;
  // Addresses freed and not given out since, so a second free is told apart from a wild one.
  std::unordered_set<const void*> freed;
  std::deque<const void*> freedOrder;
  std::map<ULONG, ULONG> failByTag;
  std::optional<ULONG> failAfter;
};

constexpr size_t kFreedRemembered = 1 << 16;

PoolState& ThePoolState() {
  static PoolState* state = new PoolState;  // never destroyed: frees may come during exit
  return *state;
}

bool IsPaged(POOL_TYPE type) { return (static_cast<ULONG>(type) & 1) != 0; }

SIZE_T Alignment(POOL_TYPE type) { return (static_cast<ULONG>(type) & 4) != 0 ? 64 : 16; }

struct ModuleOf {
  const void* base = nullptr;
  std::string file;
};

ModuleOf FindModule(const void* address) {
  Dl_info info{};
  if (address == nullptr || dladdr(address, &info) == 0) return {};
  return {info.dli_fbase, info.dli_fname != nullptr ? info.dli_fname : ""};
}

bool InjectedFailure(PoolState& s, ULONG tag) {
  auto it = s.failByTag.find(tag);
  if (it != s.failByTag.end()) {
    if (--it->second == 0) s.failByTag.erase(it);
    return true;
  }
  if (s.failAfter) {
    if (*s.failAfter == 0) {
      s.failAfter.reset();
      return true;
    }
    --*s.failAfter;
  }
  return false;
}

std::string Describe(ULONG tag, SIZE_T size) {
  return "tag '" + Pool::TagText(tag) + "', " + std::to_string(size) + " bytes";
}

}  // namespace

PVOID AllocatePoolFor(POOL_TYPE type, SIZE_T size, ULONG tag, const void* caller) {
  if (IsPaged(type) && IrqlAbove(APC_LEVEL, "paged pool allocation")) return nullptr;
  PoolState& s = ThePoolState();
  {
    std::lock_guard<std::mutex> guard(s.lock);
    if (InjectedFailure(s, tag)) return nullptr;
  }
  void* p = nullptr;
  if (posix_memalign(&p, Alignment(type), size == 0 ? 1 : size) != 0) return nullptr;
  ModuleOf module = FindModule(caller);
  std::lock_guard<std::mutex> guard(s.lock);
  s.live[p] = Record{size, tag, type, module.base, module.file};
  PoolTagUse& use = s.byTag[tag];
  ++use.allocations;
  use.bytes += size;
  s.freed.erase(p);  // given out again: its old entry in freedOrder just ages out
  return p;
}

namespace {

void Free(PVOID p, std::optional<ULONG> tag, const char* what) {
  if (p == nullptr) {
    VerifierFail(std::string(what) + " of a NULL pointer");
    return;
  }
  PoolState& s = ThePoolState();
  std::unique_lock<std::mutex> lock(s.lock);
  auto it = s.live.find(p);
  if (it == s.live.end()) {
    bool twice = s.freed.count(p) != 0;
    lock.unlock();
    VerifierFail(std::string(what) + (twice ? ": pool block freed twice" : ": address was never allocated from pool"));
    return;
  }
  const Record& record = it->second;
  if (tag && *tag != record.tag) {
    std::string message = std::string(what) + " with tag '" + Pool::TagText(*tag) + "' of a block allocated with " +
                          Describe(record.tag, record.size);
    lock.unlock();
    VerifierFail(message);
    return;
  }
  if (IsPaged(record.type) && KeGetCurrentIrql() > APC_LEVEL) {
    lock.unlock();
    IrqlAbove(APC_LEVEL, (std::string(what) + " of paged pool").c_str());
    return;
  }
  PoolTagUse& use = s.byTag[record.tag];
  --use.allocations;
  use.bytes -= record.size;
  s.live.erase(it);
  s.freed.insert(p);
  s.freedOrder.push_back(p);
  if (s.freedOrder.size() > kFreedRemembered) {
    s.freed.erase(s.freedOrder.front());
    s.freedOrder.pop_front();
  }
  std::free(p);
}

}  // namespace

std::string Pool::TagText(ULONG tag) {
  std::string text;
  for (int i = 0; i < 4; ++i) {
    char c = static_cast<char>((tag >> (8 * i)) & 0xFF);
    text += (c >= 0x20 && c < 0x7F) ? c : '.';
  }
  return text;
}

PoolTagUse Pool::InUse(ULONG tag) {
  PoolState& s = ThePoolState();
  std::lock_guard<std::mutex> guard(s.lock);
  auto it = s.byTag.find(tag);
  return it == s.byTag.end() ? PoolTagUse{0, 0} : it->second;
}

std::vector<PoolAllocation> Pool::Outstanding() {
  PoolState& s = ThePoolState();
  std::lock_guard<std::mutex> guard(s.lock);
  std::vector<PoolAllocation> result;
  for (const auto& [address, r] : s.live) result.push_back({address, r.size, r.tag, r.type, r.module});
  return result;
}

std::vector<PoolAllocation> Pool::OutstandingOfModule(const void* addressInModule) {
  const void* base = FindModule(addressInModule).base;
  PoolState& s = ThePoolState();
  std::lock_guard<std::mutex> guard(s.lock);
  std::vector<PoolAllocation> result;
  if (base == nullptr) return result;
  for (const auto& [address, r] : s.live)
    if (r.moduleBase == base) result.push_back({address, r.size, r.tag, r.type, r.module});
  return result;
}

size_t Pool::ReportLeaksOfModule(const void* addressInModule, const std::string& driverName) {
  std::vector<PoolAllocation> leaks = OutstandingOfModule(addressInModule);
  for (const PoolAllocation& leak : leaks)
    VerifierFail(driverName + " unloaded while holding pool: " + Describe(leak.tag, leak.size));
  return leaks.size();
}

void Pool::FailAllocationsWithTag(ULONG tag, ULONG count) {
  std::lock_guard<std::mutex> guard(ThePoolState().lock);
  if (count == 0)
    ThePoolState().failByTag.erase(tag);
  else
    ThePoolState().failByTag[tag] = count;
}

void Pool::FailAllocationAfter(ULONG successes) {
  std::lock_guard<std::mutex> guard(ThePoolState().lock);
  ThePoolState().failAfter = successes;
}

void Pool::ClearInjectedFailures() {
  std::lock_guard<std::mutex> guard(ThePoolState().lock);
  ThePoolState().failByTag.clear();
  ThePoolState().failAfter.reset();
}

}  // namespace platform::kernel

extern "C" {

__attribute__((noinline)) PVOID NTAPI ExAllocatePoolWithTag(POOL_TYPE PoolType, SIZE_T NumberOfBytes, ULONG Tag) {
  return platform::kernel::AllocatePoolFor(PoolType, NumberOfBytes, Tag, __builtin_return_address(0));
}

// Untagged allocations carry the tag Windows gives them, "None".
__attribute__((noinline)) PVOID NTAPI ExAllocatePool(POOL_TYPE PoolType, SIZE_T NumberOfBytes) {
  return platform::kernel::AllocatePoolFor(PoolType, NumberOfBytes, TD_POOL_TAG('N', 'o', 'n', 'e'),
                                          __builtin_return_address(0));
}

VOID NTAPI ExFreePoolWithTag(PVOID P, ULONG Tag) { platform::kernel::Free(P, Tag, "ExFreePoolWithTag"); }

VOID NTAPI ExFreePool(PVOID P) { platform::kernel::Free(P, std::nullopt, "ExFreePool"); }

}  // extern "C"
