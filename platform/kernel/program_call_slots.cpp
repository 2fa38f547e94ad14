#include "program_call_slots.h"

#include <sys/mman.h>

#include "../base/sealed_memory_file.h"

namespace platform::kernel {
namespace {

// Slot 0's first bits: which slots the program's threads hold.
uint32_t* ClaimBits(CallSlot* slots) { return reinterpret_cast<uint32_t*>(&slots[0]); }

}  // namespace

ProgramCallSlots::~ProgramCallSlots() {
  if (slots_ != nullptr) munmap(slots_, syscall_wire::kCallSlotsBytes);
}

NTSTATUS ProgramCallSlots::Adopt(int descriptor) {
  std::lock_guard<std::mutex> guard(lock_);
  if (slots_ != nullptr || !IsSealedMemoryFileOf(descriptor, syscall_wire::kCallSlotsBytes)) return STATUS_INVALID_PARAMETER;
  void* view = mmap(nullptr, syscall_wire::kCallSlotsBytes, PROT_READ | PROT_WRITE, MAP_SHARED, descriptor, 0);
  if (view == MAP_FAILED) return STATUS_INSUFFICIENT_RESOURCES;
  slots_ = static_cast<CallSlot*>(view);
  return STATUS_SUCCESS;
}

CallSlot* ProgramCallSlots::Bind(uint64_t index) {
  std::lock_guard<std::mutex> guard(lock_);
  if (slots_ == nullptr || closing_.load() || index == 0 || index >= syscall_wire::kCallSlotCount || bound_[index])
    return nullptr;
  bound_[index] = true;
  return &slots_[index];
}

void ProgramCallSlots::Release(CallSlot* slot) {
  if (slot == nullptr) return;
  std::lock_guard<std::mutex> guard(lock_);
  const uint32_t index = IndexOf(slot);
  __atomic_store_n(&slot->turn, static_cast<uint32_t>(kCallIdle), __ATOMIC_SEQ_CST);
  __atomic_fetch_and(&ClaimBits(slots_)[index / 32], ~(uint32_t{1} << (index % 32)), __ATOMIC_SEQ_CST);
  bound_[index] = false;
}

void ProgramCallSlots::Unbind(CallSlot* slot) {
  if (slot == nullptr) return;
  std::lock_guard<std::mutex> guard(lock_);
  bound_[IndexOf(slot)] = false;
}

void ProgramCallSlots::Close() {
  std::lock_guard<std::mutex> guard(lock_);
  closing_.store(true);
  if (slots_ == nullptr) return;
  for (uint32_t index = 1; index < syscall_wire::kCallSlotCount; ++index)
    if (bound_[index]) CloseCallSlot(&slots_[index]);
}

}  // namespace platform::kernel
