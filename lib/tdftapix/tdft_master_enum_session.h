// The session of a listing request (TDFT_OP_ENUM): the peer answers with a TDFT_ENUM_LIST in one
// or more numbered pieces, which the session joins behind the response header; it ends once the
// whole list is there, and GetResponseData then returns the list.
//
// The first piece announces the list's size (its head's entry-byte count plus the head). The
// block is bounded: a size above TDFT_ENUM_LIST_MAX_BYTES, a first piece shorter than the head or
// longer than the list, and a later piece that would run past the list are malformed and end the
// session with TDFT_RPCODE_INVALID_PARAMETER; no piece is ever written past the block. Pieces out
// of order, duplicates and pieces after a gap are ignored (the session then never ends on its own).
#pragma once

#include "tdft_master_session.h"

// The largest list the session takes, head included.
constexpr ULONGLONG TDFT_ENUM_LIST_MAX_BYTES = 0x40000000;

class CTdftMasterEnumSession : public CTdftMasterSession {
 public:
  static HRESULT Create(ITdftSession** session, ITdftConnectionContext* connection, const TDFT_PACKET_HEADER* header,
                        const void* payload, ULONG size, const TdftCopyArguments* copy);

  HRESULT Receive(const TDFT_PACKET_HEADER* header, const void* data1, ULONG size1, const void* data2,
                  ULONG size2) override;

 private:
  CTdftMasterEnumSession() = default;

  // The first piece: the block for the announced list, with the piece in it; 0, or the RpCode of
  // a piece that ended the session (malformed) or was ignored (no block).
  BYTE TakeFirstPiece(const TDFT_PACKET_HEADER* header, const void* data1, ULONG size1, const void* data2,
                      ULONG size2);
  void Append(const void* data1, ULONG size1, const void* data2, ULONG size2);
  // Ends the session as the peer's error `rpCode` would; returns it.
  BYTE EndWith(const TDFT_PACKET_HEADER* header, BYTE rpCode);

  ULONGLONG m_received = 0;
  ULONGLONG m_total = 0;
};
