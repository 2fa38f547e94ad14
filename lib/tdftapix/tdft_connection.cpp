#include "tdft_connection.h"

CTdftConnection::CTdftConnection(IUnknown* outer, ULONG kind) : KQC_Unknown(outer), m_kind(kind) {
  InitializeCriticalSection(&m_connectionLock);
}

CTdftConnection::~CTdftConnection() { DeleteCriticalSection(&m_connectionLock); }

HRESULT CTdftConnection::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  if (IsEqualGUID(riid, IID_ITdftReceiver)) return GetInterface(static_cast<ITdftReceiver*>(this), ppv);
  if (IsEqualGUID(riid, IID_ITdftConnectionContext)) {
    return GetInterface(static_cast<ITdftConnectionContext*>(this), ppv);
  }
  if (IsEqualGUID(riid, IID_ITdftTransmitter) || IsEqualGUID(riid, IID_ITdftResponseCallback)) {
    EnterCriticalSection(&m_connectionLock);
    const HRESULT hr = m_link != nullptr ? m_link->QueryInterface(riid, ppv) : E_NOINTERFACE;
    LeaveCriticalSection(&m_connectionLock);
    if (hr != E_NOINTERFACE) return hr;
  }
  return KQC_Unknown::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT CTdftConnection::InitializeChannels(ITdftResponseCallback* link, BYTE connectionIndex, ULONG first, ULONG last) {
  if (link == nullptr || first >= TDFT_CHANNEL_COUNT || last >= TDFT_CHANNEL_COUNT) return E_INVALIDARG;
  m_link = link;
  m_connectionIndex = connectionIndex;
  if (SUCCEEDED(link->QueryInterface(IID_ITdftTransmitter, reinterpret_cast<void**>(&m_transmitter)))) {
    m_transmitter->Release();  // kept without a reference
  }
  for (ULONG channel = first; channel <= last; ++channel) m_free[m_freeCount++] = static_cast<BYTE>(channel);
  return S_OK;
}

HRESULT CTdftConnection::AllocateChannel(BYTE* channel) {
  EnterCriticalSection(&m_connectionLock);
  HRESULT hr = E_OUTOFMEMORY;
  if (m_freeCount != 0) {
    *channel = m_free[m_freeHead];
    m_freeHead = (m_freeHead + 1) % TDFT_CHANNEL_COUNT;
    --m_freeCount;
    m_busy[*channel] = 1;
    hr = S_OK;
  }
  LeaveCriticalSection(&m_connectionLock);
  return hr;
}

bool CTdftConnection::IsBusy(BYTE channel) const { return channel < TDFT_CHANNEL_COUNT && m_busy[channel] != 0; }

// Only a busy channel goes back, so a channel is never on the free list twice.
void CTdftConnection::HandBack(BYTE channel) {
  if (!IsBusy(channel)) return;
  m_busy[channel] = 0;
  m_free[(m_freeHead + m_freeCount) % TDFT_CHANNEL_COUNT] = channel;
  ++m_freeCount;
}

void CTdftConnection::ForgetLink() {
  m_link = nullptr;
  m_transmitter = nullptr;
}

HRESULT CTdftConnection::ReleaseChannel(ITdftSessionContext* session) {
  if (session == nullptr) return E_INVALIDARG;
  HandBackSessionChannel(session->GetChannel(), session);
  return S_OK;
}

void CTdftConnection::HandBackSessionChannel(BYTE channel, ITdftSessionContext*) {
  EnterCriticalSection(&m_connectionLock);
  HandBack(channel);
  LeaveCriticalSection(&m_connectionLock);
}
