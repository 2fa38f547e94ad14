// A request sent down a device stack and waited for, as a driver does with a Plug and Play start
// before it acts on the answer: a completion routine hands the request back once the drivers below
// have completed it, and the caller completes it.
#pragma once

#include <wdm.h>

namespace tdlink::testing {

// Passes the current stack location of `irp` to `lower`, waits until the drivers below completed
// it and answers its status. The request stays the caller's to complete.
NTSTATUS NTAPI ForwardAndWait(PDEVICE_OBJECT lower, PIRP irp);

}  // namespace tdlink::testing
