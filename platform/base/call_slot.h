// A caller's requests and their answers passed between two processes through memory both map:
// one slot a caller, whose turn word says which side has it. Each side looks for its turn without
// sleeping for a short while first (a sleeping thread's wake-up, on a virtual machine especially,
// costs more than most answers take), then sleeps on the word (a futex), and the side that hands
// the turn over wakes it only when it sleeps. No system call is made when both are quick.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

struct CallSlot {
  uint32_t turn;      // CallTurn
  uint32_t sleepers;  // CallSleeper bits: who sleeps on `turn`
  uint32_t reserved[14];
  alignas(8) unsigned char request[128];
  alignas(8) unsigned char answer[64];
};
static_assert(sizeof(CallSlot) == 256, "slots are packed by index in the shared memory");

enum CallTurn : uint32_t {
  kCallIdle = 0,       // nothing asked yet (or the slot has been given back)
  kCallRequested = 1,  // the server's: a request is there
  kCallAnswered = 2,   // the caller's: the answer is there
  kCallClosed = 3,     // the other process has gone: nothing more comes
};

enum CallSleeper : uint32_t {
  kCallerSleeps = 1,
  kServerSleeps = 2,
};

// Hands the turn to the other side (the request or answer is written), waking it if it sleeps.
// `otherSleeper`: the other side's CallSleeper bit.
void PassCallTurn(CallSlot* slot, CallTurn turn, CallSleeper otherSleeper);

// Waits until the slot's turn is `wanted`: looks for it for up to `spinNanoseconds`, then sleeps
// (as `self`), waking every `checkNanoseconds` (0: never) to ask `keepWaiting(context)`. True
// once the turn has come; false when the slot is closed or keepWaiting said no first.
// keepWaiting is also asked after every wake-up without the turn.
bool AwaitCallTurn(CallSlot* slot, CallTurn wanted, CallSleeper self, int64_t spinNanoseconds,
                   int64_t checkNanoseconds, bool (*keepWaiting)(void* context), void* context);

// Closes the slot: whoever waits in it, or comes to, stops waiting.
void CloseCallSlot(CallSlot* slot);

// How long a side looks for its turn before it sleeps: 50 µs where the process may run on four
// processors or more, none on fewer (the other side then needs the processor the looking takes).
int64_t CallTurnSpinNanoseconds();

}  // namespace platform
