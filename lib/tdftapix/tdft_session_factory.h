// The session factories the master connection creates sessions with, one per opcode. Each
// session class's file registers its factory when the library loads:
//
//   static const TdftSessionRegistration kEnumSession(TDFT_OP_ENUM, &CTdftMasterEnumSession::Create);
#pragma once

#include "tdft_connection.h"

// What the copy sessions get in place of a payload.
struct TdftCopyArguments {
  const WCHAR* localPath;
  const WCHAR* remotePath;
  ULONG flags;          // copy-from: its flags; copy-to: its option
  BYTE finalResponse;   // copy-to: the peer answers the last chunk (bit 0 of its capability flags)
};

// Creates the session for the prepared request header: with the request payload, or for the copy
// opcodes with `copy` (payload null). One reference in *session on success.
typedef HRESULT (*PFN_TDFT_SESSION_FACTORY)(ITdftSession** session, ITdftConnectionContext* connection,
                                            const TDFT_PACKET_HEADER* header, const void* payload, ULONG size,
                                            const TdftCopyArguments* copy);

// The factory of an opcode (its low five bits), or null.
PFN_TDFT_SESSION_FACTORY TdftSessionFactory(BYTE opcode);
// Sets the factory of an opcode (null removes it); returns the one it replaces.
PFN_TDFT_SESSION_FACTORY TdftSetSessionFactory(BYTE opcode, PFN_TDFT_SESSION_FACTORY factory);

struct TdftSessionRegistration {
  TdftSessionRegistration(BYTE opcode, PFN_TDFT_SESSION_FACTORY factory) { TdftSetSessionFactory(opcode, factory); }
};
