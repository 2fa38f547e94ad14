// One data channel of the link device ("<device path>\<channel>"), opened for overlapped I/O:
// messages of one fixed size read on a receive thread and handed to the owner's callback, writes
// made at once or queued for a send thread, and the link driver's I/O controls on the same handle.
//
// A short, failed or timed-out transfer marks the channel failed for good: later transfers return
// 0 at once and Start gives E_FAIL. A failed write or Receive reaches the owner through OnClose;
// a failed read of the receive thread only ends that thread. A transfer that is stopped, timed out
// or cancelled has ended before its call returns, so its buffer and OVERLAPPED can be used again.
#pragma once

#include <windows.h>
#include <unknwn.h>

#include "kq_unknown.h"
#include "tdap_api.h"

struct ITandorSocket;

// Implemented by the channel's owner; held without a reference (the owner stops the channel first).
struct ITandorSocketCallback {
  virtual void STDMETHODCALLTYPE ReservedFirst() = 0;
  virtual void STDMETHODCALLTYPE OnClose(ITandorSocket* channel) = 0;
  // A negative result ends the receive thread.
  virtual HRESULT STDMETHODCALLTYPE OnReceive(ITandorSocket* channel, const void* data, ULONG size) = 0;
  virtual void STDMETHODCALLTYPE ReservedLast() = 0;

 protected:
  ~ITandorSocketCallback() = default;
};

struct ITandorSocket : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Start(ITandorSocketCallback* callback, bool withReceiver) = 0;
  virtual void STDMETHODCALLTYPE Stop() = 0;
  virtual HRESULT STDMETHODCALLTYPE IoControl(ULONG code, void* in, ULONG inSize, void* out, ULONG outSize) = 0;
  // Head then data as one message; the bytes written or queued, 0 on failure.
  virtual ULONG STDMETHODCALLTYPE Send(const void* head, ULONG headSize, const void* data, ULONG dataSize,
                                       BOOL synchronous) = 0;
  // Exactly `size` bytes, or 0.
  virtual ULONG STDMETHODCALLTYPE Receive(void* buffer, ULONG size) = 0;
};

// The channel could not be opened.
constexpr HRESULT TDAP_E_NO_CHANNEL = static_cast<HRESULT>(0x80040004);
// Characters of a channel or device path, the terminator included.
constexpr ULONG TDAP_PATH_CHARS = 260;

HRESULT CreateTandorSocket(ITandorSocket** out, void* ignored, const WCHAR* devicePath, const WCHAR* subPath,
                           void* receiveBuffer, ULONG receiveChunk, ULONG sendChunk, ULONG messageSize);
