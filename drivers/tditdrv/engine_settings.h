// The engine's settings as the driver reads them from its Parameters key at entry.
#pragma once

#include "transfer_engine.h"

extern "C" {
// PhysicalPacketSize (128 when absent) first, since the other values' defaults follow from it;
// `settings` keeps the caller's VariableDescriptor and DisableFilterMask.
VOID TditReadEngineSettings(TDIT_ENGINE_SETTINGS* settings);
}
