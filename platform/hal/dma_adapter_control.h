// The platform's own controls beside the Windows interface of dma_adapter.h: what the platform's
// other parts, the machine layer and tests call, and no Windows driver or program sees.
#pragma once

#include <string>

#include "dma_adapter.h"

namespace platform::hal {

struct DmaConfiguration {
  // Most map registers an adapter gets; 0: as many as the device's MaximumLength needs
  // (its pages plus one). A transfer spanning more pages, or needing more elements, than the
  // adapter's map registers fails with STATUS_INSUFFICIENT_RESOURCES.
  ULONG mapRegisterLimit = 0;
  // Elements end at every multiple of this many bytes of the buffer's address; 0: one element.
  ULONG elementBoundary = 4096;
};
void SetDmaConfiguration(const DmaConfiguration& configuration);

// Failure injection: the next `count` calls of each kind fail (IoGetDmaAdapter answers NULL,
// AllocateCommonBuffer NULL, GetScatterGatherList `scatterGatherStatus` without calling the
// execution routine).
struct DmaFailures {
  ULONG getDmaAdapter = 0;
  ULONG allocateCommonBuffer = 0;
  ULONG getScatterGatherList = 0;
  NTSTATUS scatterGatherStatus = STATUS_INSUFFICIENT_RESOURCES;
};
void InjectDmaFailures(const DmaFailures& failures);

// At a driver's unload: one verifier failure per adapter and per common buffer that code of the
// module containing `addressInModule` obtained and never gave back. Returns how many there were.
size_t ReportDmaLeaksOfModule(const void* addressInModule, const std::string& driverName);

}  // namespace platform::hal
