// The job factories the slave connection creates jobs with, one per opcode. Each job class's
// file registers its factory when the library loads:
//
//   static const TdftJobRegistration kEnumJob(TDFT_OP_ENUM, &CTdftSlaveSession::Create<CTdftSlaveEnumSession>);
//
// so job classes plug in without the dispatch knowing them.
#pragma once

#include "tdft_slave_session.h"

// Creates the job for one request and stores it in *slot (one reference); returns the RpCode,
// bit 7 set when no job was created.
typedef BYTE (*PFN_TDFT_JOB_FACTORY)(CTdftSlaveSession** slot, ITdftConnectionContext* connection,
                                     const TDFT_PACKET_HEADER* header, const void* data1, ULONG size1,
                                     const void* data2, ULONG size2);

// The factory of an opcode (its low five bits), or null.
PFN_TDFT_JOB_FACTORY TdftJobFactory(BYTE opcode);
// Sets the factory of an opcode (null removes it); returns the one it replaces.
PFN_TDFT_JOB_FACTORY TdftSetJobFactory(BYTE opcode, PFN_TDFT_JOB_FACTORY factory);

struct TdftJobRegistration {
  TdftJobRegistration(BYTE opcode, PFN_TDFT_JOB_FACTORY factory) { TdftSetJobFactory(opcode, factory); }
};
