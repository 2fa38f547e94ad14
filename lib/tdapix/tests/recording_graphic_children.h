// Recording children for the graphic container: a master and a slave that write down every call,
// in order, into the record the test puts in place; the slave's SetLinkMode can be held.
#pragma once

#include <windows.h>

#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "lib/tdapix/tdap_graphic.h"

namespace tdap_test {

struct ChildRecord {
  std::mutex lock;
  std::vector<std::string> calls;
  HANDLE holdSlaveLinkMode = nullptr;
  HRESULT slaveCreation = S_OK;

  void Add(const std::string& call) {
    std::lock_guard<std::mutex> hold(lock);
    calls.push_back(call);
  }
  std::vector<std::string> Take() {
    std::lock_guard<std::mutex> hold(lock);
    std::vector<std::string> taken;
    taken.swap(calls);
    return taken;
  }
  bool Heard(const std::string& call) {
    std::lock_guard<std::mutex> hold(lock);
    for (const std::string& c : calls) {
      if (c == call) return true;
    }
    return false;
  }

  // The record the children write into.
  static ChildRecord*& Current() {
    static ChildRecord* current = nullptr;
    return current;
  }
};

class RecordingChild final : public ITandorMasterGraphicCtrl {
 public:
  explicit RecordingChild(const char* name) : m_name(name) {}
  virtual ~RecordingChild() = default;
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    *ppv = nullptr;
    if (!IsEqualGUID(riid, IID_ITandorMasterGraphicCtrl) && !IsEqualGUID(riid, IID_ITandorMasterGraphic)) {
      return E_NOINTERFACE;
    }
    *ppv = this;
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(InterlockedIncrement(&m_count)); }
  ULONG STDMETHODCALLTYPE Release() override {
    const LONG count = InterlockedDecrement(&m_count);
    if (count == 0) {
      Note("gone");
      delete this;
    }
    return static_cast<ULONG>(count);
  }
  HRESULT STDMETHODCALLTYPE SetLinkMode(int mode) override {
    Note("SetLinkMode " + std::to_string(mode));
    ChildRecord* record = ChildRecord::Current();
    if (IsSlave() && record->holdSlaveLinkMode != nullptr) WaitForSingleObject(record->holdSlaveLinkMode, INFINITE);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE NotifyDisplayChange() override { return Note("NotifyDisplayChange"); }
  HRESULT STDMETHODCALLTYPE Shutdown() override { return Note("Shutdown"); }
  HRESULT STDMETHODCALLTYPE SetExtendedPosition(int side) override {
    return Note("SetExtendedPosition " + std::to_string(side));
  }
  HRESULT STDMETHODCALLTYPE ApplyPeerMainDisplaySite(int site) override {
    return Note("ApplyPeerMainDisplaySite " + std::to_string(site));
  }
  HRESULT STDMETHODCALLTYPE AttachRemoteDisplay(const BYTE* payload, const TdDisplayDescriptor* descriptor) override {
    ULONG displayId = 0;
    std::memcpy(&displayId, descriptor, sizeof(displayId));
    return Note("AttachRemoteDisplay " + std::to_string(displayId) + " " + std::to_string(payload[0]));
  }
  HRESULT STDMETHODCALLTYPE DetachRemoteDisplay(ULONG displayId) override {
    return Note("DetachRemoteDisplay " + std::to_string(displayId));
  }
  HRESULT STDMETHODCALLTYPE RestoreTopology() override { return Note("RestoreTopology"); }

  static HRESULT CreateMaster(ITandorMasterGraphicCtrl** out, ITandorInputAgent*, ITandorSocket*, const WCHAR*, bool) {
    *out = new RecordingChild("master");
    return S_OK;
  }
  static HRESULT CreateSlave(ITandorGraphicCtrl** out, ITandorInputAgent*, ITandorSocket*, const WCHAR*, HWND, bool) {
    if (FAILED(ChildRecord::Current()->slaveCreation)) return ChildRecord::Current()->slaveCreation;
    *out = new RecordingChild("slave");
    return S_OK;
  }
  static TdapGraphicChildren Children() {
    TdapGraphicChildren children;
    children.createMaster = &CreateMaster;
    children.createSlave = &CreateSlave;
    return children;
  }

 private:
  bool IsSlave() const { return std::strcmp(m_name, "slave") == 0; }
  HRESULT Note(const std::string& call) {
    ChildRecord::Current()->Add(std::string(m_name) + " " + call);
    return S_OK;
  }
  const char* m_name;
  volatile LONG m_count = 1;
};

}  // namespace tdap_test
