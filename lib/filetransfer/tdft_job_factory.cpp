#include "lib/filetransfer/tdft_job_factory.h"

#include <atomic>

namespace {

// Constant-initialised, so registrations made while the library loads find it ready.
std::atomic<PFN_TDFT_JOB_FACTORY> g_factories[TDFT_OPCODE_MASK + 1];

}  // namespace

PFN_TDFT_JOB_FACTORY TdftJobFactory(BYTE opcode) { return g_factories[opcode & TDFT_OPCODE_MASK].load(); }

PFN_TDFT_JOB_FACTORY TdftSetJobFactory(BYTE opcode, PFN_TDFT_JOB_FACTORY factory) {
  return g_factories[opcode & TDFT_OPCODE_MASK].exchange(factory);
}
