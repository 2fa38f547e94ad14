// The platform's own controls beside the Windows interface of irp.h: what the platform's other
// parts, the machine layer and tests call, and no Windows driver or program sees.
#pragma once

#include <string>
#include <vector>

#include "irp.h"

namespace platform::kernel {

// An IRP the I/O manager built for a caller (a system call, IoBuildDeviceIoControlRequest,
// IoBuildSynchronousFsdRequest): when its completion reaches the top, `finish` runs with
// `context` and takes the IRP over (copies data back, fills the status block, signals the event,
// frees the IRP with FreeIrpOfIoManager).
using IrpFinisher = void (*)(PIRP irp, PVOID context);
PIRP AllocateIrpOfIoManager(CCHAR stackSize, IrpFinisher finish, PVOID context);
void FreeIrpOfIoManager(PIRP irp);
PVOID FinisherContext(PIRP irp);

// Descriptions of the IRPs `driver` allocated and has not freed.
std::vector<std::string> LiveIrpsOf(const DRIVER_OBJECT* driver);

// "IRP_MJ_READ" and so on.
const char* MajorFunctionName(UCHAR majorFunction);

}  // namespace platform::kernel
