#include "tdft_enum_sender.h"

#include <algorithm>

namespace {

HRESULT SendPieces(ITdftTransmitter* transmitter, TDFT_PACKET_HEADER header, const TdftEnumList& list,
                   const std::function<bool()>& keepSending) {
  ULONGLONG offset = 0;
  for (ULONGLONG piece = 0; offset < list.size && (!keepSending || keepSending()); ++piece) {
    const ULONG bytes = static_cast<ULONG>(std::min<ULONGLONG>(list.size - offset, TDFT_ENUM_PIECE_SIZE));
    header.Parameter = piece;
    header.PayloadLength = bytes;
    const HRESULT hr = transmitter->SendPacket(&header, list.data.get() + offset, 0);
    if (FAILED(hr)) return hr;
    offset += bytes;
  }
  return S_OK;
}

}  // namespace

HRESULT TdftSendEnumList(ITdftTransmitter* transmitter, const TDFT_PACKET_HEADER& response, TdftEnumList& list,
                         const std::function<bool()>& keepSending) {
  if (transmitter == nullptr || list.data == nullptr || list.size < sizeof(TDFT_ENUM_LIST_HEAD)) return E_INVALIDARG;
  const ULONGLONG pieces = TdftEnumPieceCount(list.size);
  list.Head()->PieceCount = static_cast<ULONG>(pieces);
  TDFT_PACKET_HEADER header = response;
  if (pieces == 1) {
    header.Parameter = 0;
    header.PayloadLength = static_cast<ULONG>(list.size);
    return transmitter->SendPacket(&header, list.data.get(), 1);
  }
  transmitter->Lock();
  const HRESULT hr = SendPieces(transmitter, header, list, keepSending);
  transmitter->Unlock();
  return hr;
}
