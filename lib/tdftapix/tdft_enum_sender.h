// Sending a built TDFT_ENUM_LIST as the responses to a listing request. A list of up to
// TDFT_ENUM_PIECE_SIZE bytes goes in one response; a longer one in pieces of that size, piece k
// carrying parameter k, all sent under one hold of the transmitter lock so that no other packet of
// the link comes between them.
#pragma once

#include <functional>

#include "tdft_enum_list.h"
#include "tdft_packet_framing.h"

// Writes the piece count into the list's head and sends it with `response` (its RpCode, channel
// and opcode as given). Sending stops between pieces once `keepSending` answers false. The first failed send's
// result, else S_OK.
HRESULT TdftSendEnumList(ITdftTransmitter* transmitter, const TDFT_PACKET_HEADER& response, TdftEnumList& list,
                         const std::function<bool()>& keepSending = {});
