// The base of the link's three connections: the link's event path and transmitter, and a table of
// 250 channels, each carrying one exchange at a time. Channels are handed out from a free list
// and handed back to its end, so they are reused first-in first-out.
#pragma once

#include <windows.h>

#include "kq_unknown.h"
#include "tdft_api.h"
#include "tdft_packet_framing.h"

KQ_DEFINE_IID(IID_ITdftResponseCallback, kTdftFamily, 0x1003);
KQ_DEFINE_IID(IID_ITdftConnectionContext, kTdftFamily, 0x0009);
KQ_DEFINE_IID(IID_ITdftSessionContext, kTdftFamily, 0x0011);

// The single path by which connections, sessions and jobs raise events through their link.
struct ITdftResponseCallback : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Notify(ULONG event, IUnknown* object) = 0;

 protected:
  ~ITdftResponseCallback() = default;
};

// Channel slot and session or job, the rule both sides follow:
// - A slave connection's slot holds one reference to its job (tdft_slave_session.h).
// - A master connection's slot refers to its session without a reference. The connection takes a
//   reference on a slot's session only under the connection lock, and an AddRef that answers 1
//   means the count had reached zero: that session is being destroyed, and the connection neither
//   uses nor releases it. A session takes itself out of its slot (ReleaseChannel, which takes the
//   connection lock) in its FinalRelease, before KQC_Unknown::FinalRelease sets the count back to
//   1: from then on, and in the destructor, an AddRef would answer 2 and the session would look
//   alive. A connection frees a channel for a session only while its slot holds that session.
//   That hand-back is a going session's last use of the link: the master connection's
//   ReleaseAllChannels waits for it.
// What a connection sees of the session or job on one of its channels: the packets of that
// channel, the channel number, the end and the peer's or the client's cancel.
struct ITdftSessionContext : public ITdftReceiver {
  virtual BYTE STDMETHODCALLTYPE GetChannel() = 0;
  virtual HRESULT STDMETHODCALLTYPE End() = 0;
  virtual HRESULT STDMETHODCALLTYPE Cancel() = 0;

 protected:
  ~ITdftSessionContext() = default;
};

// What sessions and jobs see of their connection.
struct ITdftConnectionContext : public IUnknown {
  // E_INVALIDARG for null; hands the session's channel back by the connection's rule.
  virtual HRESULT STDMETHODCALLTYPE ReleaseChannel(ITdftSessionContext* session) = 0;

 protected:
  ~ITdftConnectionContext() = default;
};

constexpr ULONG TDFT_CHANNEL_COUNT = 250;

class CTdftConnection : public KQC_Unknown, public ITdftReceiver, public ITdftConnectionContext {
 public:
  KQ_FORWARD_IUNKNOWN()
  HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  HRESULT STDMETHODCALLTYPE ReleaseChannel(ITdftSessionContext* session) override;
  // Lets go of every session or job still on a channel; the link calls it before it lets go of
  // the connection, which a client may still hold.
  virtual void ReleaseAllChannels() {}

 protected:
  CTdftConnection(IUnknown* outer, ULONG kind);
  ~CTdftConnection() override;

  // E_INVALIDARG without a link or with a bound outside the table; the link's transmitter is
  // looked up and kept without a reference (the link outlives its connections).
  HRESULT InitializeChannels(ITdftResponseCallback* link, BYTE connectionIndex, ULONG first, ULONG last);
  // E_OUTOFMEMORY when no channel is free.
  HRESULT AllocateChannel(BYTE* channel);
  // Under the connection lock: true for a channel number of the table that is busy; hands a busy
  // channel back to the end of the free list.
  bool IsBusy(BYTE channel) const;
  void HandBack(BYTE channel);
  // Under the connection lock: the link is going; the connection no longer reaches it (no link,
  // no transmitter).
  void ForgetLink();
  // The channel of `session` handed back by the connection's own rule (ReleaseChannel); the base
  // hands a busy channel back to the free list.
  virtual void HandBackSessionChannel(BYTE channel, ITdftSessionContext* session);

  ITdftResponseCallback* Link() const { return m_link; }
  ITdftTransmitter* Transmitter() const { return m_transmitter; }
  BYTE ConnectionIndex() const { return m_connectionIndex; }
  ULONG Kind() const { return m_kind; }

  CRITICAL_SECTION m_connectionLock;

 private:
  BYTE m_busy[TDFT_CHANNEL_COUNT] = {};
  BYTE m_free[TDFT_CHANNEL_COUNT] = {};  // a ring of free channel numbers
  ULONG m_freeHead = 0;
  ULONG m_freeCount = 0;
  ITdftResponseCallback* m_link = nullptr;
  ITdftTransmitter* m_transmitter = nullptr;
  ULONG m_kind;
  BYTE m_connectionIndex = 3;
};
