// The call slots of a program process (syscall_wire::Number::CallSlots): a memory file the
// program maps and the kernel maps too, in which the threads that hold a slot make their calls
// without a message each way. The kernel binds a slot to the thread that claimed it when the
// thread joins, reads each request out of the slot before acting on it (the program may change
// the slot at any time), and gives the slot back when the thread's calls end.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "../base/call_slot.h"
#include "kernel_types.h"
#include "syscall_wire.h"

namespace platform::kernel {

class ProgramCallSlots {
 public:
  ProgramCallSlots() = default;
  ~ProgramCallSlots();
  ProgramCallSlots(const ProgramCallSlots&) = delete;
  ProgramCallSlots& operator=(const ProgramCallSlots&) = delete;

  // Maps the memory file `descriptor` (the caller keeps it): it must be sealed against shrinking
  // and hold syscall_wire::kCallSlotsBytes. STATUS_INVALID_PARAMETER otherwise or for a second
  // file, STATUS_INSUFFICIENT_RESOURCES when it cannot be mapped.
  NTSTATUS Adopt(int descriptor);

  // The slot `index` for a thread that claimed it; null when there are no slots, the index is
  // not a thread's slot, another thread holds it, or the calls are closing.
  CallSlot* Bind(uint64_t index);
  // A thread's calls have ended: its slot is the program's to claim again.
  void Release(CallSlot* slot);
  // The thread never started: the slot is no thread's here, and the program, told so, keeps its
  // claim to give up itself.
  void Unbind(CallSlot* slot);

  // The program has gone: every thread waiting in its slot for a request stops waiting.
  void Close();
  bool Closing() const { return closing_.load(); }

 private:
  uint32_t IndexOf(const CallSlot* slot) const { return static_cast<uint32_t>(slot - slots_); }

  std::mutex lock_;
  CallSlot* slots_ = nullptr;
  std::vector<bool> bound_ = std::vector<bool>(syscall_wire::kCallSlotCount, false);
  std::atomic<bool> closing_{false};
};

}  // namespace platform::kernel
