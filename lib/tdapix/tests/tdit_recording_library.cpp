// A recording stand-in for the input library, put in its place (TDIT_LIBRARY_NAME) for the system
// library's tests: CreateTditLink hands out a link whose calls, and those of its three controls,
// are written down one line each; the test reads them, chooses which controls the link offers and
// plays the link's callback through the exports below.
#include <windows.h>

#include <mutex>
#include <string>
#include <vector>

#include "tdit_api.h"

namespace {

struct Recording {
  std::mutex lock;
  std::vector<std::string> calls;
  int offered = 7;  // 1 sharing, 2 keyboard, 4 touch
  HRESULT sendKeysResult = S_OK;
  TditLinkCallback callback = nullptr;
  void* context = nullptr;
};

Recording& TheRecording() {
  static Recording recording;
  return recording;
}

void Record(const std::string& line) {
  std::lock_guard<std::mutex> hold(TheRecording().lock);
  TheRecording().calls.push_back(line);
}

std::string Narrow(const WCHAR* text) {
  if (text == nullptr) return "null";
  std::string narrow;
  for (; *text != 0; ++text) narrow += static_cast<char>(*text < 0x80 ? *text : '?');
  return narrow;
}

// IUnknown of one object of the stand-in; every Release is recorded with the object's name.
template <typename Interface>
class Recorded : public Interface {
 public:
  explicit Recorded(const char* name, REFIID iid) : m_name(name), m_iid(iid) {}
  virtual ~Recorded() = default;
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    *ppv = nullptr;
    if (!IsEqualGUID(riid, IID_IUnknown) && !IsEqualGUID(riid, m_iid)) return E_NOINTERFACE;
    *ppv = static_cast<Interface*>(this);
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(InterlockedIncrement(&m_count)); }
  ULONG STDMETHODCALLTYPE Release() override {
    Record(std::string("Release ") + m_name);
    const LONG count = InterlockedDecrement(&m_count);
    if (count == 0) delete this;
    return static_cast<ULONG>(count);
  }

 private:
  const char* m_name;
  const IID& m_iid;
  volatile LONG m_count = 1;
};

class Sharing : public Recorded<ITditSharingControl> {
 public:
  Sharing() : Recorded("sharing", IID_ITditSharingControl) {}
  HRESULT STDMETHODCALLTYPE Switch(int toRemote) override { return Note("Switch", toRemote); }
  HRESULT STDMETHODCALLTYPE Enable(int on) override { return Note("Enable", on); }
  HRESULT STDMETHODCALLTYPE GetPeerSide(int* side) override {
    if (side == nullptr) return E_POINTER;
    *side = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetPeerSide(int side) override { return Note("SetPeerSide", side); }

 private:
  static HRESULT Note(const char* name, int value) {
    Record(std::string(name) + " " + std::to_string(value));
    return S_OK;
  }
};

class Keyboard : public Recorded<ITditKeyboardControl> {
 public:
  Keyboard() : Recorded("keyboard", IID_ITditKeyboardControl) {}
  HRESULT STDMETHODCALLTYPE RegisterHotKey(BYTE, BYTE, const TditKeyRecord*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE UnregisterHotKey(BYTE) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SendKeys(BYTE count, const TditKeyRecord* keys) override {
    std::string line = "SendKeys";
    for (BYTE i = 0; keys != nullptr && i < count; ++i) {
      char key[24];
      snprintf(key, sizeof(key), " %u:%u:%X", keys[i].kind, keys[i].breakFlag, keys[i].code);
      line += key;
    }
    Record(line);
    std::lock_guard<std::mutex> hold(TheRecording().lock);
    return TheRecording().sendKeysResult;
  }
};

class Touch : public Recorded<ITditTouchControl> {
 public:
  Touch() : Recorded("touch", IID_ITditTouchControl) {}
  HRESULT STDMETHODCALLTYPE EnableTouchSlot(ULONG index, int value) override {
    Record("EnableTouchSlot " + std::to_string(index) + " " + std::to_string(value));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SendContacts(BYTE, BYTE, USHORT, const BYTE*) override { return E_NOTIMPL; }
};

class Link : public Recorded<ITditLink> {
 public:
  Link() : Recorded("link", IID_ITditLink) {}
  ~Link() override {
    m_sharing->Release();
    m_keyboard->Release();
    m_touch->Release();
  }
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    *ppv = nullptr;
    int offered = 0;
    {
      std::lock_guard<std::mutex> hold(TheRecording().lock);
      offered = TheRecording().offered;
    }
    if (IsEqualGUID(riid, IID_ITditSharingControl)) return Offer(offered & 1, m_sharing, riid, ppv);
    if (IsEqualGUID(riid, IID_ITditKeyboardControl)) return Offer(offered & 2, m_keyboard, riid, ppv);
    if (IsEqualGUID(riid, IID_ITditTouchControl)) return Offer(offered & 4, m_touch, riid, ppv);
    return Recorded::QueryInterface(riid, ppv);
  }
  HRESULT STDMETHODCALLTYPE GetLinkPath(WCHAR*, WCHAR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetLinkPath(const WCHAR* path, const WCHAR* subPath) override {
    Record("SetLinkPath " + Narrow(path) + " " + Narrow(subPath));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetSharingState(int*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetSharingState(int state) override {
    Record("SetSharingState " + std::to_string(state));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE NotImplemented() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetKeyboardIndicators(int leds) override {
    Record("SetKeyboardIndicators " + std::to_string(leds));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetCallback(TditLinkCallback callback, void* context) override {
    Record(callback != nullptr && context != nullptr ? "SetCallback on" : "SetCallback off");
    std::lock_guard<std::mutex> hold(TheRecording().lock);
    TheRecording().callback = callback;
    TheRecording().context = context;
    return S_OK;
  }

 private:
  template <typename Child>
  static HRESULT Offer(int offered, Child* child, REFIID riid, void** ppv) {
    if (offered == 0) return E_NOINTERFACE;
    return child->QueryInterface(riid, ppv);
  }

  Sharing* m_sharing = new Sharing;
  Keyboard* m_keyboard = new Keyboard;
  Touch* m_touch = new Touch;
};

}  // namespace

extern "C" {

HRESULT CreateTditLink(void** out, IUnknown* outer, const int* params) {
  if (out == nullptr || params == nullptr) return E_INVALIDARG;
  Record("CreateTditLink " + std::to_string(params[0]) + (outer == nullptr ? "" : " outer"));
  *out = static_cast<ITditLink*>(new Link);
  return S_OK;
}

// The recorded calls, one line each, and the recording emptied.
void TditRecordingTake(std::vector<std::string>* calls) {
  std::lock_guard<std::mutex> hold(TheRecording().lock);
  calls->swap(TheRecording().calls);
  TheRecording().calls.clear();
}

// Which controls the next links offer (1 sharing, 2 keyboard, 4 touch), and SendKeys' result.
void TditRecordingOffer(int controls, HRESULT sendKeysResult) {
  std::lock_guard<std::mutex> hold(TheRecording().lock);
  TheRecording().offered = controls;
  TheRecording().sendKeysResult = sendKeysResult;
}

// The link's callback as the input library would make it; false when none is set.
bool TditRecordingCallBack(int code, int value) {
  TditLinkCallback callback = nullptr;
  void* context = nullptr;
  {
    std::lock_guard<std::mutex> hold(TheRecording().lock);
    callback = TheRecording().callback;
    context = TheRecording().context;
  }
  if (callback == nullptr) return false;
  callback(context, code, &value, 0);
  return true;
}

}  // extern "C"
