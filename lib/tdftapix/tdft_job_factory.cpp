#include "tdft_job_factory.h"

#include "tdft_opcode_table.h"

namespace {
constinit TdftOpcodeTable<PFN_TDFT_JOB_FACTORY> g_factories;
}  // namespace

PFN_TDFT_JOB_FACTORY TdftJobFactory(BYTE opcode) { return g_factories.Get(opcode); }

PFN_TDFT_JOB_FACTORY TdftSetJobFactory(BYTE opcode, PFN_TDFT_JOB_FACTORY factory) {
  return g_factories.Set(opcode, factory);
}
