// The identity both test links share: a transmitter and response callback that lives on the
// test's stack, so its references are not counted, and that answers a query for ITdftLink with
// the link a test names.
#pragma once

#include "tdft_api.h"
#include "lib/tdftapix/tdft_connection.h"

namespace tdft_test {

class StaticTestLink : public ITdftResponseCallback, public ITdftTransmitter {
 public:
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (IsEqualGUID(riid, IID_ITdftTransmitter)) {
      *ppv = static_cast<ITdftTransmitter*>(this);
    } else if (IsEqualGUID(riid, IID_ITdftResponseCallback) || IsEqualGUID(riid, IID_IUnknown)) {
      *ppv = static_cast<ITdftResponseCallback*>(this);
    } else if (IsEqualGUID(riid, IID_ITdftLink) && link != nullptr) {
      *ppv = link;
    } else {
      *ppv = nullptr;
      return E_NOINTERFACE;
    }
    return S_OK;
  }
  ULONG AddRef() override { return 1; }
  ULONG Release() override { return 1; }

  ITdftLink* link = nullptr;  // what a query for ITdftLink answers (not referenced)

 protected:
  ~StaticTestLink() = default;
};

}  // namespace tdft_test
