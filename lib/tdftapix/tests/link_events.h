// What a link hears from its transport, recorded for transport tests. The hooks run on the
// transport's threads.
#pragma once

#include <functional>

#include "lib/tdftapix/tdft_socket.h"
#include "testkit/socket_test_support.h"

namespace tdft_test {

class LinkEvents final : public ITdftSocketCallback {
 public:
  HRESULT QueryInterface(REFIID, void** ppv) override {
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return 1; }
  ULONG Release() override { return 1; }
  HRESULT OnConnected(ITdftSocket*, const WCHAR* peerText) override {
    m_record.SetPeer(peerText);
    connected.Raise();
    return S_OK;
  }
  HRESULT OnBroken(ITdftSocket* socket) override {
    if (onBroken) onBroken(socket);
    broken.Raise();
    return S_OK;
  }
  HRESULT OnData(ITdftSocket* socket, void* unit, ULONG size) override {
    m_record.AddUnit(unit, size);
    const HRESULT hr = onData ? onData(socket) : S_OK;
    units.Raise();
    return hr;
  }
  HRESULT OnError(ITdftSocket*, ULONG) override {
    errors.Raise();
    return S_OK;
  }
  std::u16string PeerText() { return m_record.PeerText(); }
  std::vector<std::vector<BYTE>> Units() { return m_record.Units(); }

  kq_test::Counter connected, broken, units, errors;
  std::function<HRESULT(ITdftSocket*)> onData;
  std::function<void(ITdftSocket*)> onBroken;

 private:
  kq_test::ReceivedRecord m_record;
};

}  // namespace tdft_test
