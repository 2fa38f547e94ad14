// What a program sees of a miscellanea job: a channel the peer's master session keeps open, on
// which this computer's program sends data of its own choosing whenever it likes. The program
// finds the jobs through the job events or the slave connection's job snapshot and asks the
// ITdftJob it gets for this interface.
#pragma once

#include "tdft_api.h"
#include "tdft_packet_header.h"

// The same value as IID_ITdftJobEnumeration; no object implements both.
KQ_DEFINE_IID(IID_ITdftMiscellaneaJob, kTdftFamily, 0x0021);

struct ITdftMiscellaneaJob : public ITdftJob {
  // Byte 0 of the request's parameter (the peer's channel kind), 0 without one.
  virtual BYTE STDMETHODCALLTYPE LockRequest() = 0;
  // Sends `size` bytes of `data` (none when either is 0) as one intermediate response (RpCode 1)
  // carrying a TDFT_MISC_REPLY. Nothing is sent and the result is: E_INVALIDARG for more than
  // TDFT_MISC_REPLY_MAX_DATA bytes; E_FAIL once the peer closed the channel or the link went;
  // E_OUTOFMEMORY when no buffer can be had. Else the transmitter's result.
  virtual HRESULT STDMETHODCALLTYPE Reply(const void* data, ULONG size) = 0;

 protected:
  ~ITdftMiscellaneaJob() = default;
};

// TDFT_MISC_REPLY: +0 u32 data length, +4 three zero bytes, +7 the data (unaligned).
constexpr ULONG TDFT_MISC_REPLY_HEAD = 7;
// The most data one reply carries: its packet fits the smallest receive buffer a peer may have
// (4 MiB).
constexpr ULONG TDFT_MISC_REPLY_MAX_DATA = (4u << 20) - TDFT_HEADER_SIZE - TDFT_MISC_REPLY_HEAD;
