#include "testkit/forward_and_wait.h"

namespace tdlink::testing {

NTSTATUS NTAPI ForwardAndWait(PDEVICE_OBJECT lower, PIRP irp) {
  if (!IoForwardIrpSynchronously(lower, irp)) return STATUS_INVALID_DEVICE_REQUEST;
  return irp->IoStatus.Status;
}

}  // namespace tdlink::testing
