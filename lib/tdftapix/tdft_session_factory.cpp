#include "tdft_session_factory.h"

#include "tdft_opcode_table.h"

namespace {
constinit TdftOpcodeTable<PFN_TDFT_SESSION_FACTORY> g_factories;
}  // namespace

PFN_TDFT_SESSION_FACTORY TdftSessionFactory(BYTE opcode) { return g_factories.Get(opcode); }

PFN_TDFT_SESSION_FACTORY TdftSetSessionFactory(BYTE opcode, PFN_TDFT_SESSION_FACTORY factory) {
  return g_factories.Set(opcode, factory);
}
