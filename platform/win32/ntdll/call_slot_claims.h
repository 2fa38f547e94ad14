// The program's call slots (syscall_wire::Number::CallSlots), as the program's threads claim
// them: a memory file made once at the start and handed to the kernel, in which each thread that
// holds a slot makes its calls. A thread claims a slot before it joins the kernel; the kernel
// gives it back when the thread's calls end, or the program does when the kernel did not take it.
// Threads beyond the slots, and every thread when the memory cannot be made, call on their
// connections.
#pragma once

#include <cstdint>

#include "../../base/call_slot.h"

namespace platform::ntdll {

class CallSlotClaims {
 public:
  // Makes and maps the memory: its descriptor for the kernel (the caller closes it), or -1.
  static int Make();
  // Forgets the memory (the kernel did not take it): nothing is claimed from then on.
  static void Abandon();

  // A free slot's index, now the caller's; 0 when none is free or there is no memory.
  static uint32_t Claim();
  // Gives up a claim the kernel did not take.
  static void GiveUp(uint32_t index);
  // The slot of a claimed index.
  static CallSlot* Slot(uint32_t index);
};

}  // namespace platform::ntdll
