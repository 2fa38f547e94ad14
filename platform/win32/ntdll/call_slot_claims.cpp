#include "call_slot_claims.h"

#include <sys/mman.h>

#include <atomic>

#include "../../base/sealed_memory_file.h"
#include "../../kernel/syscall_wire.h"

namespace platform::ntdll {
namespace {

using syscall_wire::kCallSlotCount;
using syscall_wire::kCallSlotsBytes;

std::atomic<CallSlot*> slots{nullptr};

// Slot 0's first bits: which slots are held (the kernel clears a bit when it gives a slot back).
uint32_t* ClaimBits(CallSlot* all) { return reinterpret_cast<uint32_t*>(&all[0]); }

}  // namespace

int CallSlotClaims::Make() {
  void* view = nullptr;
  const int descriptor = MakeSealedMemoryFile("call slots", kCallSlotsBytes, &view);
  if (descriptor < 0) return -1;
  auto* all = static_cast<CallSlot*>(view);
  ClaimBits(all)[0] = 1;  // slot 0 is no thread's
  slots.store(all);
  return descriptor;
}

void CallSlotClaims::Abandon() {
  if (CallSlot* all = slots.exchange(nullptr)) munmap(all, kCallSlotsBytes);
}

uint32_t CallSlotClaims::Claim() {
  CallSlot* all = slots.load();
  if (all == nullptr) return 0;
  uint32_t* bits = ClaimBits(all);
  for (uint32_t word = 0; word < kCallSlotCount / 32; ++word) {
    uint32_t seen = __atomic_load_n(&bits[word], __ATOMIC_SEQ_CST);
    while (seen != UINT32_MAX) {
      const uint32_t bit = static_cast<uint32_t>(__builtin_ctz(~seen));
      if (__atomic_compare_exchange_n(&bits[word], &seen, seen | (uint32_t{1} << bit), false, __ATOMIC_SEQ_CST,
                                      __ATOMIC_SEQ_CST))
        return word * 32 + bit;
    }
  }
  return 0;
}

void CallSlotClaims::GiveUp(uint32_t index) {
  CallSlot* all = slots.load();
  if (all == nullptr || index == 0 || index >= kCallSlotCount) return;
  __atomic_fetch_and(&ClaimBits(all)[index / 32], ~(uint32_t{1} << (index % 32)), __ATOMIC_SEQ_CST);
}

CallSlot* CallSlotClaims::Slot(uint32_t index) {
  CallSlot* all = slots.load();
  return all != nullptr && index != 0 && index < kCallSlotCount ? &all[index] : nullptr;
}

}  // namespace platform::ntdll
