// The buffers of the I/O controls a keyboard or mouse port driver answers (buffered): the record a
// query returns and the record a setting carries.
#pragma once

#include <cstring>

#include "../../include/km/wdm.h"

namespace platform::classdrv {

// Completes the query with `value`, or with STATUS_BUFFER_TOO_SMALL when its output cannot hold it.
template <typename T>
NTSTATUS AnswerPortQuery(PIRP irp, const T& value) {
  PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
  bool fits = stack->Parameters.DeviceIoControl.OutputBufferLength >= sizeof(T);
  if (fits) std::memcpy(irp->AssociatedIrp.SystemBuffer, &value, sizeof(T));
  irp->IoStatus.Status = fits ? STATUS_SUCCESS : STATUS_BUFFER_TOO_SMALL;
  irp->IoStatus.Information = fits ? sizeof(T) : 0;
  NTSTATUS status = irp->IoStatus.Status;
  IoCompleteRequest(irp, IO_NO_INCREMENT);
  return status;
}

// The setting's record; false when its input is too short.
template <typename T>
bool TakePortSetting(PIRP irp, T* value) {
  PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
  if (stack->Parameters.DeviceIoControl.InputBufferLength < sizeof(T)) return false;
  std::memcpy(value, irp->AssociatedIrp.SystemBuffer, sizeof(T));
  return true;
}

}  // namespace platform::classdrv
