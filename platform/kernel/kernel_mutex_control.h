// The platform's own controls beside the Windows interface of kernel_mutex.h: what the platform's
// other parts, the machine layer and tests call, and no Windows driver or program sees.
//
// User-mode mutexes (mutants, NtCreateMutant) are kernel mutexes that a thread may end while owning:
// each one it still owns then is released as abandoned, and the next thread to acquire it owns it
// and is told so (STATUS_ABANDONED_WAIT_0 + the index of its wait). A driver's kernel mutex is
// never abandoned.
#pragma once

#include "kernel_mutex.h"

namespace platform::kernel {

// Sets up the body of a user-mode mutex: free, not abandoned.
void InitializeUserMutant(PRKMUTANT mutant);

// Releases every user-mode mutex `thread` owns as abandoned. The thread system calls it as each
// thread ends; a kernel thread that served a program thread calls it when that thread ends.
void AbandonMutantsOf(PKTHREAD thread);

// A user-mode mutex going away (its object's delete work) leaves its owner's list.
void ForgetUserMutant(PRKMUTANT mutant);

// The dispatcher's part, under the dispatcher lock. `thread` takes the free `mutant`: a user-mode
// mutex joins the thread's list; true when its last owner ended without releasing it.
bool TakeFreeMutantLocked(PRKMUTANT mutant, PKTHREAD thread);

}  // namespace platform::kernel
