// What a program sees of a copy session besides ITdftSession: its progress, and for a copy from
// the peer without a local file, the data handed to a callback as it arrives.
#pragma once

#include "tdft_api.h"

KQ_DEFINE_IID(IID_ITdftSessionProgressive, kTdftFamily, 0x0012);
KQ_DEFINE_IID(IID_ITdftStreamingSession, kTdftFamily, 0x0013);

// Both copy sessions. A copy from the peer answers the query with E_PENDING until the peer's
// first response told the size.
struct ITdftSessionProgressive : public IUnknown {
  // The bytes the copy moves: the size the peer announced, or the local file's size.
  virtual ULONGLONG STDMETHODCALLTYPE GetTotalSize() = 0;
  virtual ULONGLONG STDMETHODCALLTYPE GetTransferredSize() = 0;

 protected:
  ~ITdftSessionProgressive() = default;
};

constexpr ULONG TDFT_STREAM_FILE_INFO = 1;  // data 1: the 296-byte record of the peer's file
constexpr ULONG TDFT_STREAM_COMPLETE = 2;   // value: the final RpCode (success class)
constexpr ULONG TDFT_STREAM_DATA = 3;       // value: the bytes received before; the data in one or two pieces
constexpr ULONG TDFT_STREAM_FAILED = 4;     // value: the final RpCode (error class; 128: no response came)

struct ITdftStreamingSession;

// FILE_INFO and DATA come on the link's thread while the session's stream lock is held; COMPLETE or
// FAILED exactly once at the end, without that lock, after which the callback is forgotten.
typedef void (*TdftStreamCallback)(void* userValue, ITdftStreamingSession* session, ULONG event, ULONGLONG value,
                                   const void* data1, ULONG size1, const void* data2, ULONG size2);

// A copy from the peer into a callback (a copy session created without a local path).
struct ITdftStreamingSession : public ITdftSession {
  virtual HRESULT STDMETHODCALLTYPE SetCallback(TdftStreamCallback callback, void* userValue) = 0;
  // E_POINTER for null; the peer's record (zero until the first response).
  virtual HRESULT STDMETHODCALLTYPE GetFileInfo(TDFT_FILE_INFO* info) = 0;

 protected:
  ~ITdftStreamingSession() = default;
};
