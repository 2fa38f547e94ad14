#include "tdap_master_graphic.h"

#include <cstring>
#include <memory>
#include <new>

#include "kq_unknown.h"
#include "tdap_master_displays.h"
#include "tdap_master_topology.h"
#include "tdap_message.h"

namespace {

constexpr int kMainDisplaySites = 3;

// The touch screens of the remote displays, through the input library when there is one.
class AgentTouchSlots final : public tdap::TdTouchSlots {
 public:
  explicit AgentTouchSlots(ITandorInputAgent* agent) : m_agent(agent) {}
  void EnableTouchSlot(ULONG displayId, int peerDisplayNumber) override {
    ITditTouchControl* touch = m_agent->GetTouchControl();
    if (touch == nullptr) return;
    touch->EnableTouchSlot(displayId, peerDisplayNumber);
    touch->Release();
  }

 private:
  ITandorInputAgent* m_agent;
};

class CTandorMasterGraphic : public KQC_Unknown, public ITandorMasterGraphic, public ITandorMasterGraphicCtrl {
 public:
  CTandorMasterGraphic() : KQC_Unknown(nullptr) {}
  ~CTandorMasterGraphic() override { Uninit(); }

  KQ_FORWARD_IUNKNOWN()

  HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    *ppv = nullptr;
    if (IsEqualGUID(riid, IID_ITandorMasterGraphic)) return GetInterface(static_cast<ITandorMasterGraphic*>(this), ppv);
    if (IsEqualGUID(riid, IID_ITandorMasterGraphicCtrl) || IsEqualGUID(riid, IID_ITandorGraphicCtrl))
      return GetInterface(static_cast<ITandorMasterGraphicCtrl*>(this), ppv);
    return KQC_Unknown::NonDelegatingQueryInterface(riid, ppv);
  }

  HRESULT Init(ITandorInputAgent* agent, ITandorSocket* channel, const WCHAR* devicePath) {
    if (agent == nullptr || channel == nullptr || devicePath == nullptr || devicePath[0] == 0) return E_INVALIDARG;
    m_channel = channel;
    m_channel->AddRef();
    m_touch = std::make_unique<AgentTouchSlots>(agent);
    m_topology = std::make_unique<tdap::TdTopologyOfDevice>(devicePath);
    m_displays = std::make_unique<tdap::TdMasterDisplays>(m_channel, m_touch.get(), m_topology.get());
    const HRESULT hr = m_displays->StartWorker();
    if (FAILED(hr)) Uninit();
    return hr;
  }

  // ITandorMasterGraphic
  int STDMETHODCALLTYPE GetMainDisplaySite() override { return __atomic_load_n(&m_site, __ATOMIC_ACQUIRE); }
  HRESULT STDMETHODCALLTYPE SetMainDisplaySite(int site) override {
    if (site < 0 || site > kMainDisplaySites) return E_INVALIDARG;
    if (__atomic_exchange_n(&m_site, site, __ATOMIC_ACQ_REL) == site) return S_OK;
    m_displays->SetMainDisplaySite(site);
    SendMainDisplaySite(site);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetMainDisplaySiteCount(int* count) override {
    if (count == nullptr) return E_POINTER;
    *count = kMainDisplaySites;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Reserved6() override { return E_NOTIMPL; }
  // Built from a copy of the slots outside the master's lock: the window thread that asks never
  // waits for a commit whose display change it must take itself.
  HRESULT STDMETHODCALLTYPE GetDisplayTopology(ITandorDisplayTopology** out) override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    return m_topology->Create(m_displays->CopySlots(), out);
  }

  // ITandorMasterGraphicCtrl
  HRESULT STDMETHODCALLTYPE SetLinkMode(int mode) override {
    m_displays->SetLinkMode(mode);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE NotifyDisplayChange() override {
    m_displays->NotifyDisplayChange();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Shutdown() override {
    m_displays->Shutdown();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetExtendedPosition(int side) override {
    m_displays->SetExtendedPosition(side);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE ApplyPeerMainDisplaySite(int site) override {
    __atomic_store_n(&m_site, site, __ATOMIC_RELEASE);
    m_displays->SetMainDisplaySite(site);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE AttachRemoteDisplay(const BYTE* payload, const TdDisplayDescriptor* descriptor) override {
    return m_displays->Attach(payload, reinterpret_cast<const BYTE*>(descriptor));
  }
  HRESULT STDMETHODCALLTYPE DetachRemoteDisplay(ULONG displayId) override { return m_displays->Detach(displayId); }
  HRESULT STDMETHODCALLTYPE RestoreTopology() override {
    m_displays->RestoreTopology();
    return S_OK;
  }

 private:
  HRESULT SendMainDisplaySite(int site) {
    TdstMessage message = MakeTdstMessage(TDST_CMD_MAIN_DISPLAY_SITE, 0, sizeof(ULONG));
    const ULONG value = static_cast<ULONG>(site);
    std::memcpy(message.payload, &value, sizeof(value));
    return m_channel->Send(&message, sizeof(message), nullptr, 0, FALSE) == sizeof(message) ? S_OK : E_FAIL;
  }

  void Uninit() {
    m_displays.reset();  // its worker stops first
    m_topology.reset();
    m_touch.reset();
    if (m_channel != nullptr) m_channel->Release();
    m_channel = nullptr;
  }

  ITandorSocket* m_channel = nullptr;
  std::unique_ptr<AgentTouchSlots> m_touch;
  std::unique_ptr<tdap::TdTopologyOfDevice> m_topology;
  std::unique_ptr<tdap::TdMasterDisplays> m_displays;
  volatile int m_site = 0;
};

}  // namespace

HRESULT CreateTandorMasterGraphic(ITandorMasterGraphicCtrl** out, ITandorInputAgent* agent, ITandorSocket* channel,
                                  const WCHAR* devicePath, bool) {
  if (out == nullptr) return E_INVALIDARG;
  *out = nullptr;
  return KqCreateObject(new (std::nothrow) CTandorMasterGraphic(), IID_ITandorMasterGraphicCtrl,
                        reinterpret_cast<void**>(out),
                        [&](CTandorMasterGraphic* master) { return master->Init(agent, channel, devicePath); });
}
