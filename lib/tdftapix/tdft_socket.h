// The transport of a file-transfer link: whole 1024-byte units start each packet, the rest of a
// packet is pulled with Read. Two transports implement it: the link device's data channel
// (tdft_usb_socket.h) and TCP (tdft_net_socket.h).
#pragma once

#include "kq_unknown.h"
#include "tdft_guid.h"

KQ_DEFINE_IID(IID_ITdftSocket, kTdftFamily, 0x1001);

struct ITdftSocket;

// Implemented by the link and handed to the transport directly (it has no identifier).
struct ITdftSocketCallback : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE OnConnected(ITdftSocket* socket, const WCHAR* peerText) = 0;
  virtual HRESULT STDMETHODCALLTYPE OnBroken(ITdftSocket* socket) = 0;
  // One unit that starts a packet; a negative result stops the reader.
  virtual HRESULT STDMETHODCALLTYPE OnData(ITdftSocket* socket, void* unit, ULONG size) = 0;
  virtual HRESULT STDMETHODCALLTYPE OnError(ITdftSocket* socket, ULONG code) = 0;

 protected:
  ~ITdftSocketCallback() = default;
};

struct ITdftSocket : public IUnknown {
  // Mbit/s: 12, 480 or 5000 for the device (480 when unknown), 1000 for TCP.
  virtual ULONG STDMETHODCALLTYPE GetSpeed() = 0;
  virtual HRESULT STDMETHODCALLTYPE Start(ITdftSocketCallback* callback, BYTE startReader) = 0;
  virtual HRESULT STDMETHODCALLTYPE Stop() = 0;
  virtual HRESULT STDMETHODCALLTYPE IoControl(ULONG code, void* in, ULONG inSize, void* out, ULONG outSize) = 0;
  // The bytes moved: the whole length, or less (0) when the transport failed.
  virtual ULONG STDMETHODCALLTYPE Write(const void* data, ULONG length) = 0;
  virtual ULONG STDMETHODCALLTYPE Read(void* buffer, ULONG length) = 0;

 protected:
  ~ITdftSocket() = default;
};

constexpr ULONG kTdftUnitSize = 1024;
